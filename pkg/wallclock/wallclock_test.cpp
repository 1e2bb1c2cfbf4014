#include "pkg/wallclock/wallclock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// Compares with the C library across a year in a zone with daylight saving
// time, including the hours around both changes.
TEST(WallClock, AgreesWithTheCLibrary) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  wallclock::ZoneChanged();
  const std::time_t start = 1711846800 - 6 * 3600;  // 2024-03-31, the spring change
  // Long steps cross many quarter hours; the short steps around each change
  // read the cached offset.
  std::vector<std::time_t> times;
  for (std::time_t t = start; t < start + 366 * 86400; t += 1777) times.push_back(t);
  for (std::time_t change : {std::time_t{1711846800}, std::time_t{1729990800}}) {
    for (std::time_t t = change - 120; t < change + 120; t += 7) times.push_back(t);
  }
  for (std::time_t t : times) {
    std::tm expected{};
    localtime_r(&t, &expected);
    auto got = wallclock::At(t);
    ASSERT_EQ(got.offset, expected.tm_gmtoff) << t;
    ASSERT_EQ(got.year, expected.tm_year + 1900) << t;
    ASSERT_EQ(got.month, expected.tm_mon + 1) << t;
    ASSERT_EQ(got.day, expected.tm_mday) << t;
    ASSERT_EQ(got.hour, expected.tm_hour) << t;
    ASSERT_EQ(got.minute, expected.tm_min) << t;
    ASSERT_EQ(got.second, expected.tm_sec) << t;
  }
}

}  // namespace
