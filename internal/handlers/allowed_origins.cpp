/*
 * Turns the configured origins into a checked, lower-case list. ReadAllowedOrigins fetches the
 * setting and AllowedOriginsFrom walks its entries, folding each one before IsOrigin tests the
 * scheme and IsHostAndPort the rest. The first bad entry fails the whole setting, so a caller
 * never receives a partial list.
 */
#include "internal/handlers/allowed_origins.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace handlers {
namespace {

constexpr std::string_view kKey = "cors.allowed_origins";

// The host and optional port after the scheme: letters, digits, '-', '.',
// ':' and the brackets of an IPv6 address.
bool IsHostAndPort(std::string_view text) {
  if (text.empty()) return false;
  // Taking unsigned char matters: isalnum is undefined for the negative values a plain char may
  // hold.
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == ':' || c == '[' || c == ']';
  });
}

bool IsOrigin(std::string_view text) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (text.starts_with(scheme)) return IsHostAndPort(text.substr(scheme.size()));
  }
  return false;
}

}  // namespace

Result<std::vector<std::string>> AllowedOriginsFrom(const std::optional<config::Value>& value) {
  if (!value || value->is_null()) return std::vector<std::string>{};
  if (!value->is_array()) return Err(std::string(kKey) + ": must be a list of origins, not " + value->dump());
  std::vector<std::string> origins;
  for (const config::Value& entry : *value) {
    // An entry that is not a string becomes empty text, which IsOrigin refuses below.
    std::string origin = entry.is_string() ? entry.get<std::string>() : "";
    std::transform(origin.begin(), origin.end(), origin.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!IsOrigin(origin)) {
      return Err(std::string(kKey) + ": " + entry.dump() + " is not an origin (http:// or https://, a host, an optional port)");
    }
    origins.push_back(std::move(origin));
  }
  return origins;
}

Result<std::vector<std::string>> ReadAllowedOrigins(const config::ConfigInterface& conf) {
  return AllowedOriginsFrom(conf.Get(std::string(kKey)));
}

}  // namespace handlers
