// Time limits read from the configuration.
#include "internal/config/config.h"

namespace config {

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
