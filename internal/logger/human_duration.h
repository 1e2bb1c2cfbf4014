#pragma once
// Durations as people read them: largest unit first, e.g. 250µs, 1.2ms,
// 3.5s, 2m3.5s, 1h0m0s.
#include <chrono>
#include <string>

namespace logger {

std::string HumanDuration(std::chrono::nanoseconds duration);

}  // namespace logger
