/*
 * Checks that times survive the way to text and back, that malformed texts are refused and that
 * Now carries no fraction.
 */
#include "pkg/jobqueue/time_text.h"

#include <gtest/gtest.h>

namespace jobqueue {
namespace {

TEST(TimeText, RoundTrip) {
  // Includes a leap day, a negative offset with minutes and the zero time.
  for (const char* text : {"2025-01-31T10:20:30+07:00", "2024-02-29T00:00:00Z", "1999-12-31T23:59:59-03:30",
                           "0001-01-01T00:00:00Z"}) {
    auto parsed = ParseTime(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(FormatTime(*parsed), text);
  }
  EXPECT_EQ(FormatTime(Time{}), "0001-01-01T00:00:00Z");
  // Trailing zeros of a fraction are not kept.
  EXPECT_EQ(FormatTime(*ParseTime("2025-01-31T10:20:30.250Z")), "2025-01-31T10:20:30.25Z");
}

TEST(TimeText, RefusesWhatIsNotRfc3339) {
  // Includes February 30, hour 24 and an offset without its colon.
  for (const char* text : {"", "2025-01-31", "2025-01-31 10:20:30Z", "2025-02-30T10:20:30Z", "2025-01-31T10:20:30",
                           "2025-01-31T10:20:30+0700", "2025-01-31T24:00:00Z", "2025-01-31T10:20:30Zx"}) {
    EXPECT_FALSE(ParseTime(text)) << text;
  }
}

TEST(TimeText, NowHasWholeSeconds) {
  const Time now = Now();
  EXPECT_EQ(now.wall_micros % 1000000, 0);
  // Equality compares the offset too.
  EXPECT_EQ(ParseTime(FormatTime(now)), now);
}

}  // namespace
}  // namespace jobqueue
