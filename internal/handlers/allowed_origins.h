#pragma once
// The origins of other sites whose pages may call the service with the
// token cookie: the setting cors.allowed_origins.
#include <optional>
#include <string>
#include <vector>

#include "internal/config/config.h"
#include "pkg/result/result.h"

namespace handlers {

// A list of origins, each "http://" or "https://" and a host with an
// optional port, as a browser writes its Origin header ("https://app.example",
// "http://127.0.0.1:3000"); folded to lower case. Absent or null: no origin.
// The error names the key and the first entry that is no origin (a path, even
// a lone "/", or "*" would never match an Origin header).
Result<std::vector<std::string>> AllowedOriginsFrom(const std::optional<config::Value>& value);

// The origins at cors.allowed_origins.
Result<std::vector<std::string>> ReadAllowedOrigins(const config::ConfigInterface& conf);

}  // namespace handlers
