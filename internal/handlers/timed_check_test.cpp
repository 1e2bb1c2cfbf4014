// A check waited for within a limit: its outcome, a check that hangs, and
// one check at a time however often it is asked.
#include "internal/handlers/timed_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace handlers {
namespace {

using namespace std::chrono_literals;

TEST(TimedCheck, PassesOnlyWhenTheCheckSucceedsInTime) {
  TimedCheck up([] { return Status{}; });
  EXPECT_TRUE(up.Passes(5s));
  EXPECT_TRUE(up.Passes(5s)) << "a later call checks again";
  TimedCheck down([] { return Status(Err("connection refused")); });
  EXPECT_FALSE(down.Passes(5s));
}

// While a check hangs, later calls wait for it rather than start more, and
// the check that finally ends gives its outcome to whoever waits then.
TEST(TimedCheck, AHangingCheckFailsAtTheLimitAndIsNotStartedTwice) {
  std::atomic<int> started = 0;
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  TimedCheck check([&] {
    ++started;
    answered.wait();
    return Status{};
  });
  EXPECT_FALSE(check.Passes(50ms));
  EXPECT_FALSE(check.Passes(50ms));
  EXPECT_EQ(started, 1);
  const uint64_t ticket = check.Start();
  answer.set_value();
  EXPECT_TRUE(check.PassedBy(ticket, TimedCheck::Clock::now() + 5s));
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(check.Passes(5s));
  EXPECT_EQ(started, 2);
}

}  // namespace
}  // namespace handlers
