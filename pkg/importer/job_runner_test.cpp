// The job runner's limit, its places and its end.
#include "pkg/importer/job_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace importer {
namespace {

using namespace std::chrono_literals;

// The default cancel does nothing, so a job given it ends only when its work returns by itself.
RunningJob Job(context::CancelFunc cancel = [] {}) { return {std::move(cancel), std::nullopt}; }
Status Prepared() { return {}; }

TEST(JobRunner, RefusesPastItsLimitAndAPlaceComesBackWhenAJobEnds) {
  JobRunner jobs(1);
  // Declared after the runner, so destroyed before it: if an ASSERT returns early, the abandoned
  // promise still wakes the job and the runner's destructor can finish.
  std::promise<void> release;
  // Work is a std::function, which needs a copyable callable; a plain std::future could not be
  // captured.
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(jobs.Start("a", Job(), Prepared, [released] { released.wait(); }));
  EXPECT_TRUE(jobs.Find("a"));

  bool prepared = false;
  Status refused = jobs.Start("b", Job(), [&] { prepared = true; return Status{}; }, [] {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.kind(), ErrorKind::kTooMany);
  EXPECT_EQ(refused.message(), "too many imports running: at most 1 at once; try again when one has finished");
  EXPECT_FALSE(prepared) << "nothing of a refused job is prepared";
  EXPECT_FALSE(jobs.Find("b"));

  release.set_value();
  // The job leaves its place on its own thread some time after the release, so this polls for up
  // to 200 times 10 ms, about 2 seconds.
  for (int i = 0; i < 200 && jobs.Find("a"); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(jobs.Find("a"));
  EXPECT_TRUE(jobs.Start("c", Job(), Prepared, [] {}));
}

TEST(JobRunner, AFailedPreparationGivesItsPlaceBack) {
  JobRunner jobs(1);
  bool ran = false;
  Status failed = jobs.Start("a", Job(), [] { return Status(Err("failed to create job: down")); }, [&] { ran = true; });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.message(), "failed to create job: down");
  EXPECT_FALSE(jobs.Find("a"));
  // With a limit of 1, this start succeeds only if the failed job no longer holds its place.
  EXPECT_TRUE(jobs.Start("b", Job(), Prepared, [] {}));
  EXPECT_FALSE(ran);
}

// The runner's end cancels the jobs still running and waits for them.
TEST(JobRunner, ItsEndCancelsTheRunningJobsAndWaitsForThem) {
  // Outlives the inner block, whose end runs the destructor under test.
  std::atomic<int> ended = 0;
  {
    JobRunner jobs(2);
    for (const char* id : {"a", "b"}) {
      auto [ctx, cancel] = context::WithCancel();
      ASSERT_TRUE(jobs.Start(id, Job(cancel), Prepared, [ctx, &ended] {
        while (!ctx.Cancelled()) std::this_thread::sleep_for(1ms);
        // Keeps each job busy after its cancel, so a destructor that did not wait would reach the
        // check below before both had counted.
        std::this_thread::sleep_for(50ms);
        ++ended;
      }));
    }
  }
  EXPECT_EQ(ended, 2);
}

// A shutdown cancels the jobs, refuses new ones, and waits no longer than its
// deadline for a job that does not end.
TEST(JobRunner, StopAllCancelsTheJobsAndRefusesNewOnesAndWaitAllEndsAtItsDeadline) {
  JobRunner jobs(3);
  std::atomic<int> ended = 0;
  for (const char* id : {"a", "b"}) {
    auto [ctx, cancel] = context::WithCancel();
    ASSERT_TRUE(jobs.Start(id, Job(cancel), Prepared, [ctx, &ended] {
      while (!ctx.Cancelled()) std::this_thread::sleep_for(1ms);
      ++ended;
    }));
  }
  jobs.StopAll();
  // Returns as soon as both places are free; the 10 seconds are only an upper bound.
  EXPECT_TRUE(jobs.WaitAll(std::chrono::steady_clock::now() + 10s));
  // Each job counts before it leaves its place, so the count is complete once WaitAll has returned
  // true.
  EXPECT_EQ(ended, 2);

  Status refused = jobs.Start("c", Job(), Prepared, [] {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.kind(), ErrorKind::kUnavailable);
  EXPECT_EQ(refused.message(), kShuttingDownText);

  JobRunner stubborn(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(stubborn.Start("d", Job(), Prepared, [released] { released.wait(); }));
  stubborn.StopAll();
  EXPECT_FALSE(stubborn.WaitAll(std::chrono::steady_clock::now() + 50ms));
  // The destructor waits without a deadline, so the job has to be released before the test ends.
  release.set_value();
  EXPECT_TRUE(stubborn.WaitAll(std::chrono::steady_clock::now() + 10s));
}

}  // namespace
}  // namespace importer
