/*
 * Turns a log file's name and a time into the name of a backup, and reads such names back. Split
 * cuts the log's name into directory, prefix and extension for both directions, so they agree on
 * where the time stands. Stamp and ParseStamp are the two halves for the time itself, in UTC and
 * to the millisecond; finer parts are lost on the way.
 */
#include "pkg/rotatelog/backup.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

namespace rotatelog {
namespace {

constexpr size_t kStampLength = 23;  // 2024-05-01T09-49-27.120

struct NameParts {
  std::string directory;
  std::string prefix;  // base name without extension, then a dash
  std::string extension;
};

NameParts Split(const std::string& filename) {
  std::filesystem::path path(filename);
  std::string base = path.filename().string();
  // The last dot of the base name counts: db.json.log gives the prefix "db.json-" and the
  // extension ".log". A dot in the directory, as in /var/log.d/app, plays no part.
  size_t dot = base.rfind('.');
  std::string extension = dot == std::string::npos ? "" : base.substr(dot);
  return {path.parent_path().string(), base.substr(0, base.size() - extension.size()) + "-", extension};
}

std::string Stamp(TimePoint at) {
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d-%02d-%02d.%03d", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis % 1000));
  return text;
}

std::optional<TimePoint> ParseStamp(const std::string& text) {
  if (text.size() != kStampLength) return std::nullopt;
  std::tm utc{};
  int millis = 0;
  int consumed = 0;
  // %n stores how many characters were read and is not among the 7 conversions. The text
  // 2024-05-01T09-49-27.12x has 23 characters and fills all 7 fields, but reading stops at 22, so
  // it is refused.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d-%2d-%2d.%3d%n", &utc.tm_year, &utc.tm_mon, &utc.tm_mday,
                  &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &millis, &consumed) != 7 ||
      consumed != static_cast<int>(kStampLength)) {
    return std::nullopt;
  }
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  // timegm takes the fields as UTC, matching gmtime_r in Stamp; mktime would shift them by the
  // local zone.
  return std::chrono::system_clock::from_time_t(timegm(&utc)) + std::chrono::milliseconds(millis);
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string BackupName(const std::string& filename, TimePoint rotated_at) {
  NameParts parts = Split(filename);
  std::string name = parts.prefix + Stamp(rotated_at) + parts.extension;
  return parts.directory.empty() ? name : (std::filesystem::path(parts.directory) / name).string();
}

std::optional<Backup> ParseBackup(const std::string& filename, const std::string& entry_name) {
  NameParts parts = Split(filename);
  if (entry_name.rfind(parts.prefix, 0) != 0) return std::nullopt;
  // The compressed ending is tried first because a log without an extension has an empty plain
  // ending, which fits any name and would leave ".gz" in the stamp.
  bool compressed = EndsWith(entry_name, parts.extension + kCompressedSuffix);
  std::string ending = compressed ? parts.extension + kCompressedSuffix : parts.extension;
  // The length check refuses names in which prefix and ending overlap; the unsigned subtraction
  // below would wrap around for them.
  if (!EndsWith(entry_name, ending) || entry_name.size() < parts.prefix.size() + ending.size()) return std::nullopt;

  std::string stamp = entry_name.substr(parts.prefix.size(), entry_name.size() - parts.prefix.size() - ending.size());
  auto rotated_at = ParseStamp(stamp);
  if (!rotated_at) return std::nullopt;
  std::filesystem::path directory(parts.directory);
  return Backup{(directory / entry_name).string(), *rotated_at, compressed};
}

}  // namespace rotatelog
