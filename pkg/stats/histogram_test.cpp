/*
 * Checks bucket edges, the empty state, refused bounds and concurrent recording through the public
 * interface. Each case builds its own histogram and compares a snapshot, whose counts are
 * cumulative, so the last entry is the number of observations.
 */
#include "pkg/stats/histogram.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace stats {
namespace {

using namespace std::chrono_literals;

TEST(Histogram, CountsEachDurationInTheFirstBucketItDoesNotExceed) {
  Histogram histogram({0.001, 0.01, 0.1});
  // On a bound, just past it, and beyond every bound.
  for (std::chrono::nanoseconds elapsed : {0ns, 1000000ns, 1000001ns, 10000000ns, 50000000ns, 100000000ns,
                                           2000000000ns}) {
    histogram.Observe(elapsed);
  }

  const Histogram::Snapshot snapshot = histogram.Read();
  EXPECT_EQ(snapshot.upper_bounds, (std::vector<double>{0.001, 0.01, 0.1}));
  // The buckets hold 2 (0 and 1000000 ns), 2 (1000001 and 10000000), 2 (50000000 and 100000000)
  // and 1 (two seconds), which add up to 2, 4, 6, 7.
  EXPECT_EQ(snapshot.cumulative, (std::vector<uint64_t>{2, 4, 6, 7}));
  EXPECT_NEAR(snapshot.sum_seconds, 0.001 + 0.001000001 + 0.01 + 0.05 + 0.1 + 2, 1e-9);
}

TEST(Histogram, AnEmptyHistogramReadsZeroes) {
  const Histogram::Snapshot snapshot = Histogram({0.5, 1}).Read();
  EXPECT_EQ(snapshot.cumulative, (std::vector<uint64_t>{0, 0, 0}));
  EXPECT_EQ(snapshot.sum_seconds, 0);
}

TEST(Histogram, RefusesBoundsThatDoNotAscend) {
  EXPECT_THROW(Histogram({0.1, 0.1}), std::invalid_argument);
  EXPECT_THROW(Histogram({1, 0.5}), std::invalid_argument);
}

TEST(Histogram, LosesNoObservationOfConcurrentThreads) {
  Histogram histogram({0.001});
  constexpr int kThreads = 8;
  constexpr int kEach = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&histogram, t] {
      for (int i = 0; i < kEach; ++i) histogram.Observe(t % 2 == 0 ? 1us : 1s);
    });
  }
  // Joining first makes every relaxed addition visible to Read, so exact totals can be expected.
  for (auto& thread : threads) thread.join();

  const Histogram::Snapshot snapshot = histogram.Read();
  // Even-numbered threads record 1us, within the bound, and odd ones 1s, above it: 80000 of 160000
  // observations each.
  EXPECT_EQ(snapshot.cumulative, (std::vector<uint64_t>{kThreads * kEach / 2, kThreads * kEach}));
  EXPECT_NEAR(snapshot.sum_seconds, kThreads / 2 * kEach * (1e-6 + 1), 1e-6);
}

}  // namespace
}  // namespace stats
