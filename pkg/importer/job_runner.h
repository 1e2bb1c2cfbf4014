#pragma once
// The background import jobs of this process: at most a fixed number run at
// once, each on a thread that the runner owns. A job is found by its id (to
// stop it) while it runs; the runner's end cancels the jobs still running and
// waits for every thread.
//
//   JobRunner jobs(4);
//   Status started = jobs.Start(id, {cancel, owner}, [&] { return CreateRecord(id); }, [=] { Work(ctx); });
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pkg/context/context.h"
#include "pkg/result/result.h"

namespace importer {

struct RunningJob {
  context::CancelFunc cancel;
  std::optional<std::string> owner;
};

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
};

}  // namespace importer
