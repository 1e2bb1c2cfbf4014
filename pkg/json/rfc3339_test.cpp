/*
 * Compares the formatted text of fixed microsecond counts, covering trimmed fractions, zone
 * suffixes and dates at the edges of the calendar arithmetic.
 */
#include <gtest/gtest.h>

#include "pkg/json/json.h"

namespace {

// 2024-05-01T10:20:30 as microseconds since the epoch.
constexpr int64_t kMay1 = 1714558830LL * 1'000'000;

TEST(FormatRFC3339, FractionAsFarAsNonZeroAndZoneOffset) {
  // The offset changes only the suffix, never the clock digits. The -1 row needs rounding down to
  // the previous day, and the 951782400 row is a leap day in a year divisible by 400.
  const struct {
    int64_t micros;
    int offset;
    const char* expected;
  } cases[] = {
      {kMay1, 0, "2024-05-01T10:20:30Z"},
      {kMay1 + 123400, 0, "2024-05-01T10:20:30.1234Z"},
      {kMay1 + 1, 0, "2024-05-01T10:20:30.000001Z"},
      {kMay1 + 500000, 0, "2024-05-01T10:20:30.5Z"},
      {kMay1, 7 * 3600, "2024-05-01T10:20:30+07:00"},
      {kMay1, -(5 * 3600 + 30 * 60), "2024-05-01T10:20:30-05:30"},
      {0, 0, "1970-01-01T00:00:00Z"},
      {-1, 0, "1969-12-31T23:59:59.999999Z"},
      {951782400LL * 1'000'000, 0, "2000-02-29T00:00:00Z"},
      {253402300799LL * 1'000'000, 0, "9999-12-31T23:59:59Z"},
      {-62135596800LL * 1'000'000, 0, "0001-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::FormatRFC3339(c.micros, c.offset), c.expected);
}

}  // namespace
