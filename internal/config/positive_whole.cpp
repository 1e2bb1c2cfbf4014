// Settings that must be positive whole numbers: sizes, rates and time limits.
#include "internal/config/config.h"

namespace config {

Result<int64_t> GetPositiveWhole(const ConfigInterface& config, const std::string& key, int64_t fallback,
                                 std::string_view unit) {
  auto value = config.Get(key);
  if (!value || value->is_null()) return fallback;
  auto number = ParseWhole(TextForm(*value));
  if (!number) return Err(key + ": " + number.message());
  if (*number <= 0) {
    return Err(key + ": must be a positive number of " + std::string(unit) + ", not " + TextForm(*value));
  }
  return *number;
}

Result<std::chrono::seconds> GetSeconds(const ConfigInterface& config, const std::string& key,
                                        std::chrono::seconds fallback) {
  auto seconds = GetPositiveWhole(config, key, fallback.count(), "seconds");
  if (!seconds) return Err(seconds.message());
  return std::chrono::seconds(*seconds);
}

}  // namespace config
