#include "pkg/memo/recent.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace memo {
namespace {

// Far more texts than it keeps, from several threads: a text found always
// gives its own value, the text kept last is found, and the size stays
// within the bound.
TEST(Recent, GivesOnlyTheValueOfTheSameTextAndStaysBounded) {
  Recent<int, 4, 8> recent;
  EXPECT_EQ(recent.Find("absent"), std::nullopt);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&recent, t] {
      for (int n = t * 1000; n < t * 1000 + 1000; ++n) {
        const std::string text = "text " + std::to_string(n);
        recent.Keep(text, n);
        EXPECT_EQ(recent.Find(text).value_or(n), n);
        const std::string earlier = "text " + std::to_string(n / 2);
        if (auto value = recent.Find(earlier)) {
          EXPECT_EQ(*value, n / 2);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(recent.Size(), decltype(recent)::kCapacity);
  recent.Keep("last", -1);
  EXPECT_EQ(recent.Find("last"), -1);
  EXPECT_EQ(recent.Find("las"), std::nullopt) << "the whole text is the key";
}

}  // namespace
}  // namespace memo
