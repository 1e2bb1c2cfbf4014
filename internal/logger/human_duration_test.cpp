/*
 * Checks the duration texts at unit boundaries, with fractions, with zero inner units and with
 * negative values.
 */
#include <gtest/gtest.h>

#include "internal/logger/human_duration.h"

namespace logger {
namespace {

using namespace std::chrono_literals;

TEST(HumanDuration, UsesTheLargestUnitFirst) {
  struct Case {
    std::chrono::nanoseconds duration;
    std::string text;
  } cases[] = {
      {0ns, "0s"},
      {500ns, "500ns"},
      {1us, "1µs"},
      {250us, "250µs"},
      {1500ns, "1.5µs"},
      {1200us, "1.2ms"},
      {999999999ns, "999.999999ms"},
      {1s, "1s"},
      {3500ms, "3.5s"},
      {123500ms, "2m3.5s"},
      {1h, "1h0m0s"},
      {1h + 2min + 3004ms, "1h2m3.004s"},
      {-1500ms, "-1.5s"},
      {-250us, "-250µs"},
  };
  // The nanosecond count is added to a failure message to identify the case, as all cases share
  // this line.
  for (const auto& c : cases) EXPECT_EQ(HumanDuration(c.duration), c.text) << c.duration.count();
}

}  // namespace
}  // namespace logger
