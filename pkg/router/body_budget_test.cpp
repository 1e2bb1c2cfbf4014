#include "pkg/router/body_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace router {
namespace {

TEST(BodyBudgetTest, SharesTakeUpToTheLimitAndGiveBackWhenTheyEnd) {
  BodyBudget budget(100);
  {
    BodyShare announced(budget);
    ASSERT_TRUE(announced.GrowTo(60));
    BodyShare chunked(budget);
    EXPECT_TRUE(chunked.GrowTo(30));
    EXPECT_TRUE(chunked.GrowTo(20)) << "a smaller figure is already held";
    EXPECT_TRUE(chunked.GrowTo(40)) << "exactly the limit";
    EXPECT_EQ(budget.Held(), 100u);
    EXPECT_FALSE(chunked.GrowTo(41));
    EXPECT_EQ(chunked.Bytes(), 40u) << "a refused growth keeps what the share had";

    announced.Release();
    EXPECT_EQ(budget.Held(), 40u);
    EXPECT_TRUE(chunked.GrowTo(100));
    announced.Release();  // twice gives back nothing more
    EXPECT_EQ(budget.Held(), 100u);
  }
  EXPECT_EQ(budget.Held(), 0u);
  BodyShare whole(budget);
  EXPECT_FALSE(whole.GrowTo(101)) << "a body beyond the limit never fits";
  EXPECT_EQ(budget.Held(), 0u);
}

// Connections of every I/O thread take from one budget: racing takes never
// pass the limit together, and each byte taken is given back once.
TEST(BodyBudgetTest, ConcurrentTakesNeverPassTheLimit) {
  constexpr size_t kLimit = 1000;
  BodyBudget budget(kLimit);
  std::atomic<size_t> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        if (budget.Take(1)) taken.fetch_add(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(taken.load(), kLimit);
  EXPECT_EQ(budget.Held(), kLimit);
  budget.Give(kLimit);
  EXPECT_EQ(budget.Held(), 0u);
}

}  // namespace
}  // namespace router
