#include "pkg/router/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>

#include "tests/support/eventually.h"

namespace router {
namespace {

TEST(WorkerPoolTest, GrowsWhileAllWorkersAreBusyAndShrinksToTheFloor) {
  WorkerPool pool({.floor = 1, .idle_time = std::chrono::milliseconds(20)});
  constexpr int kBlocked = 5;
  std::latch all_running(kBlocked);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < kBlocked; ++i) {
    ASSERT_TRUE(pool.Submit([&all_running, released] {
      all_running.count_down();
      released.wait();
    }));
  }
  // Every task runs at once: none waits for another to finish.
  all_running.wait();
  EXPECT_EQ(pool.Workers(), static_cast<size_t>(kBlocked));

  release.set_value();
  EXPECT_TRUE(support::Eventually([&] { return pool.Workers() == 1u; })) << pool.Workers();

  std::promise<void> ran;
  ASSERT_TRUE(pool.Submit([&ran] { ran.set_value(); }));
  ran.get_future().wait();
}

// At the worker limit tasks queue up and run in turn as workers free up; a
// task that finds the queue full is refused, and nothing starts beyond the
// limit. The snapshot follows: busy, queued, and refused for good.
TEST(WorkerPoolTest, QueuesAtTheLimitAndRefusesBeyondTheQueue) {
  WorkerPool pool({.floor = 0, .limit = 2, .queue_limit = 3, .idle_time = std::chrono::milliseconds(20)});
  std::latch both_running(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(pool.Submit([&both_running, released] {
      both_running.count_down();
      released.wait();
    }));
  }
  both_running.wait();
  std::atomic<int> queued_ran = 0;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.Submit([&queued_ran] { queued_ran.fetch_add(1); }));
  EXPECT_EQ(pool.Queued(), 3u);
  WorkerPool::Stats full = pool.Snapshot();
  EXPECT_EQ(full.busy, 2u);
  EXPECT_EQ(full.queued, 3u);
  EXPECT_EQ(full.refused, 0u);
  EXPECT_FALSE(pool.Submit([] { ADD_FAILURE() << "a refused task ran"; }));
  EXPECT_FALSE(pool.Submit([] { ADD_FAILURE() << "a refused task ran"; }));
  EXPECT_EQ(pool.Workers(), 2u);
  EXPECT_EQ(pool.Snapshot().refused, 2u);

  release.set_value();
  EXPECT_TRUE(support::Eventually([&] { return queued_ran.load() == 3; })) << queued_ran.load();
  EXPECT_EQ(pool.Queued(), 0u);
  EXPECT_TRUE(support::Eventually([&] { return pool.Snapshot().busy == 0u; })) << pool.Snapshot().busy;
  EXPECT_TRUE(support::Eventually([&] { return pool.Workers() == 0u; })) << pool.Workers();
  const WorkerPool::Stats drained = pool.Snapshot();
  EXPECT_EQ(drained.workers, 0u);
  EXPECT_EQ(drained.queued, 0u);
  EXPECT_EQ(drained.refused, 2u);
}

// Idle workers time out all the time here, racing the hand-over of new
// tasks: every task must still run exactly once.
TEST(WorkerPoolTest, TasksHandedToWorkersThatAreTimingOutStillRun) {
  constexpr int kTasks = 2000;
  std::atomic<int> ran = 0;
  {
    WorkerPool pool({.floor = 0, .limit = kTasks, .idle_time = std::chrono::milliseconds(1)});
    for (int i = 0; i < kTasks; ++i) {
      ASSERT_TRUE(pool.Submit([&ran] { ran.fetch_add(1); }));
      if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::microseconds(900 + i % 300));
    }
    // Checked once the pool is gone.
    support::Eventually([&] { return ran.load() == kTasks; });
  }
  EXPECT_EQ(ran.load(), kTasks);
}

}  // namespace
}  // namespace router
