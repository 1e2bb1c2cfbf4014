#include "pkg/router/body_deadline.h"

#include <cmath>

namespace router {

std::chrono::milliseconds BodyTimeAllowed(uint64_t bytes, std::chrono::milliseconds grace, uint64_t min_rate) {
  // Whole seconds, kept well inside the range of a time point's count.
  constexpr uint64_t kLongest = uint64_t{1} << 32;
  const uint64_t seconds = bytes / min_rate;
  if (seconds >= kLongest) return grace + std::chrono::seconds(kLongest);
  const double rest = static_cast<double>(bytes % min_rate) * 1000.0 / static_cast<double>(min_rate);
  return grace + std::chrono::seconds(seconds) + std::chrono::milliseconds(static_cast<int64_t>(std::ceil(rest)));
}

}  // namespace router
