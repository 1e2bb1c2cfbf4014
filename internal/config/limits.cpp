// Limits read from the configuration: counts and time limits in seconds.
#include "internal/config/config.h"

namespace config {

Result<int64_t> GetPositive(const ConfigInterface& config, const std::string& key, int64_t fallback) {
  auto value = config.Get(key);
  if (!value || value->is_null()) return fallback;
  auto number = ParseWhole(TextForm(*value));
  if (!number) return Err(key + ": " + number.message());
  if (*number <= 0) return Err(key + ": must be a positive whole number, not " + TextForm(*value));
  return *number;
}

Result<std::chrono::seconds> GetSeconds(const ConfigInterface& config, const std::string& key,
                                        std::chrono::seconds fallback) {
  auto value = config.Get(key);
  if (!value || value->is_null()) return fallback;
  auto number = ParseWhole(TextForm(*value));
  if (!number) return Err(key + ": " + number.message());
  if (*number <= 0) return Err(key + ": must be a positive number of seconds, not " + TextForm(*value));
  return std::chrono::seconds(*number);
}

}  // namespace config
