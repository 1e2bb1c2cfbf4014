/*
 * Checks the time allowed for a body against worked figures, and at the largest size.
 */
#include "pkg/router/body_deadline.h"

#include <gtest/gtest.h>

#include <vector>

namespace router {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(BodyDeadlineTest, GraceThenTheBytesAtTheLeastRate) {
  struct Case {
    const char* name;
    uint64_t bytes;
    milliseconds grace;
    uint64_t rate;
    milliseconds allowed;
  };
  // 64 MiB at 16384 bytes a second is 4096 s; a single byte is about 0.06 ms, which rounds up to 1
  // ms.
  for (const Case& c : std::vector<Case>{
           {"no bytes: the grace alone", 0, seconds(30), 16384, seconds(30)},
           {"a whole number of seconds", 64u << 20, seconds(30), 16384, seconds(30 + 4096)},
           {"a fraction of a second rounds up", 1, seconds(30), 16384, milliseconds(30001)},
           {"half a second", 8192, seconds(1), 16384, milliseconds(1500)},
           {"a rate of one byte a second", 90, seconds(1), 1, seconds(91)},
           {"more bytes a second than the body holds", 10, milliseconds(0), uint64_t{1} << 62, milliseconds(1)},
       }) {
    EXPECT_EQ(BodyTimeAllowed(c.bytes, c.grace, c.rate), c.allowed) << c.name;
  }
}

TEST(BodyDeadlineTest, AnyBodySizeGivesADeadlineATimePointCanHold) {
  const auto start = std::chrono::steady_clock::now();
  // At one byte a second this would be UINT64_MAX seconds; the function caps it at 2^32 seconds
  // plus the grace, which still exceeds the 2^31 tested here.
  const auto allowed = BodyTimeAllowed(UINT64_MAX, seconds(30), 1);
  EXPECT_GT(allowed, seconds(uint64_t{1} << 31));
  EXPECT_GT(start + allowed, start) << "the deadline must not wrap around";
}

}  // namespace
}  // namespace router
