/*
 * Reads one configuration object into LogFileSettings. The filename decides whether there is a
 * result at all; the other members can only replace a default, so an unusable number does not
 * discard the rest.
 */
#include "internal/logger/log_settings.h"

#include <cctype>
#include <climits>
#include <filesystem>

namespace logger {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values other than EOF, which a plain char above 0x7F can
    // be, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

const config::Value* Member(const config::Value& object, std::string_view name) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    // The pointer leads into `object` and is valid only while that lives unchanged. If two names
    // differ only in case, the first in iteration order wins.
    if (SameName(it.key(), name)) return &*it;
  }
  return nullptr;
}

void ReadWhole(const config::Value& object, std::string_view name, int& setting) {
  const config::Value* member = Member(object, name);
  if (member == nullptr) return;
  auto parsed = config::ParseWhole(config::TextForm(*member));
  // The range is checked before narrowing, so a number too large for int leaves the default
  // instead of being cut to another value.
  if (parsed && parsed.value() >= INT_MIN && parsed.value() <= INT_MAX) setting = static_cast<int>(parsed.value());
}

}  // namespace

std::optional<LogFileSettings> ReadLogFileSettings(const config::Value& object) {
  if (!object.is_object()) return std::nullopt;
  const config::Value* filename = Member(object, "filename");
  if (filename == nullptr || !filename->is_string()) return std::nullopt;

  LogFileSettings settings;
  settings.filename = filename->get<std::string>();
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(settings.filename, ec);
  if (ec) return settings;
  // Works on the text alone: "/srv/logs/../logs/app.log" becomes "/srv/logs/app.log" without
  // looking at the disk or following symbolic links.
  settings.filename = absolute.lexically_normal().string();

  ReadWhole(object, "maxsize", settings.max_size);
  ReadWhole(object, "max_backups", settings.max_backups);
  ReadWhole(object, "max_age", settings.max_age);
  if (const config::Value* compress = Member(object, "compress"); compress && compress->is_boolean()) {
    settings.compress = compress->get<bool>();
  }
  return settings;
}

}  // namespace logger
