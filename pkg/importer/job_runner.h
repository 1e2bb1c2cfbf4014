#pragma once
// The background import jobs of this process: at most a fixed number run at
// once, each on a thread that the runner owns. A job is found by its id (to
// stop it) while it runs; the runner's end cancels the jobs still running and
// waits for every thread. A process that shuts down stops them all first
// (StopAll) and waits for them within its time limit (WaitAll).
//
//   JobRunner jobs(4);
//   Status started = jobs.Start(id, {cancel, owner}, [&] { return CreateRecord(id); }, [=] { Work(ctx); });
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pkg/context/context.h"
#include "pkg/result/result.h"

namespace importer {

struct RunningJob {
  context::CancelFunc cancel;
  std::optional<std::string> owner;
};

// The refusal of a job asked for after StopAll.
inline constexpr std::string_view kShuttingDownText =
    "the service is shutting down: start the import again once it is back, or on another instance";

// "too many imports running: at most <limit> at once; try again when one has finished".
std::string TooManyJobsText(size_t limit);

class JobRunner {
 public:
  explicit JobRunner(size_t limit) : limit_(limit) {}
  ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Takes a place for the job and calls `prepare` (without the runner's
  // lock); when it succeeds, runs `work` on a thread of its own, and the job
  // holds its place until `work` returns. Refused with ErrorKind::kTooMany,
  // without calling anything, while `limit` jobs hold a place; a failing
  // `prepare` gives its place back and is the result.
  Status Start(const std::string& job_id, RunningJob job, const std::function<Status()>& prepare,
               std::function<void()> work);

  // A job that holds a place (prepared or running).
  std::optional<RunningJob> Find(const std::string& job_id) const;

  // Cancels every job that holds a place, as a stop request does, and from
  // now on refuses to start any (ErrorKind::kUnavailable, kShuttingDownText).
  void StopAll();
  // Whether every job has left its place by `deadline` (waiting until then).
  bool WaitAll(std::chrono::steady_clock::time_point deadline);
  size_t Limit() const { return limit_; }

 private:
  struct Place {
    RunningJob job;
    std::thread thread;
  };
  // Joins the threads whose work has returned.
  void joinFinished(std::unique_lock<std::mutex>& lock);
  void leave(const std::string& job_id);

  const size_t limit_;
  mutable std::mutex lock_;
  std::condition_variable left_;
  std::map<std::string, Place> places_;
  std::vector<std::thread> finished_;
  bool stopped_ = false;  // StopAll has run
};

}  // namespace importer
