/*
 * Formats a duration as text, choosing the unit by size: below one second a single unit of ns, µs
 * or ms, and from there seconds with minutes and hours in front as needed. SplitFraction supplies
 * the decimals by integer arithmetic, so nothing is rounded.
 */
#include "internal/logger/human_duration.h"

#include <cstdint>

namespace logger {
namespace {

// Splits `value` at `digits` decimal places: returns the whole part and sets
// `fraction` to ".ddd" without trailing zeros (empty when all are zero).
uint64_t SplitFraction(uint64_t value, int digits, std::string& fraction) {
  // Digits are taken from the right, and zeros are dropped until the first other digit: 1500 at 3
  // places gives ".5" and returns 1.
  std::string text;
  bool significant = false;
  for (int i = 0; i < digits; ++i) {
    auto digit = static_cast<char>('0' + value % 10);
    significant = significant || digit != '0';
    if (significant) text.insert(text.begin(), digit);
    value /= 10;
  }
  fraction = text.empty() ? "" : "." + text;
  return value;
}

}  // namespace

std::string HumanDuration(std::chrono::nanoseconds duration) {
  int64_t count = duration.count();
  bool negative = count < 0;
  // Negating as unsigned also works for the smallest int64_t, whose positive value does not fit
  // the signed type.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  std::string sign = negative ? "-" : "";
  std::string fraction;

  if (magnitude == 0) return "0s";
  if (magnitude < 1000) return sign + std::to_string(magnitude) + "ns";
  if (magnitude < 1000000) {
    uint64_t whole = SplitFraction(magnitude, 3, fraction);
    return sign + std::to_string(whole) + fraction + "µs";
  }
  if (magnitude < 1000000000) {
    uint64_t whole = SplitFraction(magnitude, 6, fraction);
    return sign + std::to_string(whole) + fraction + "ms";
  }

  uint64_t seconds = SplitFraction(magnitude, 9, fraction);
  // For 123.5 seconds this gives "3.5s", and the two whole minutes then make it "2m3.5s".
  std::string text = std::to_string(seconds % 60) + fraction + "s";
  uint64_t minutes = seconds / 60;
  if (minutes == 0) return sign + text;
  text = std::to_string(minutes % 60) + "m" + text;
  uint64_t hours = minutes / 60;
  if (hours == 0) return sign + text;
  return sign + std::to_string(hours) + "h" + text;
}

}  // namespace logger
