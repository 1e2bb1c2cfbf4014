/*
 * Each job runs on a thread of its own and counts against the limit through its entry in places_,
 * from before its preparation until its work has returned. A thread cannot join itself, so a
 * finishing one moves its handle to finished_, where the next Start or the destructor joins it.
 * One mutex guards places_, finished_ and stopped_, and left_ wakes the waiters when a place is
 * freed.
 */
#include "pkg/importer/job_runner.h"

namespace importer {

std::string TooManyJobsText(size_t limit) {
  return "too many imports running: at most " + std::to_string(limit) +
         " at once; try again when one has finished";
}

JobRunner::~JobRunner() {
  std::unique_lock lock(lock_);
  for (auto& [id, place] : places_) place.job.cancel();
  left_.wait(lock, [this] { return places_.empty(); });
  // With places_ empty, the remaining handles are in finished_; destroying one unjoined would
  // terminate the process.
  joinFinished(lock);
}

Status JobRunner::Start(const std::string& job_id, RunningJob job, const std::function<Status()>& prepare,
                        std::function<void()> work) {
  {
    std::unique_lock lock(lock_);
    joinFinished(lock);
    if (stopped_) return Err(ErrorKind::kUnavailable, std::string(kShuttingDownText));
    if (places_.size() >= limit_) return Err(ErrorKind::kTooMany, TooManyJobsText(limit_));
    // Taken before the lock is released, so the limit also counts jobs still in prepare.
    places_[job_id] = Place{std::move(job), {}};
  }
  if (Status prepared = prepare(); !prepared) {
    leave(job_id);
    return prepared;
  }
  std::lock_guard lock(lock_);
  // The thread leaves its place under this lock, so it cannot do so before
  // the place holds it.
  places_[job_id].thread = std::thread([this, job_id, work = std::move(work)] {
    work();
    leave(job_id);
  });
  return {};
}

std::optional<RunningJob> JobRunner::Find(const std::string& job_id) const {
  std::lock_guard lock(lock_);
  const auto it = places_.find(job_id);
  if (it == places_.end()) return std::nullopt;
  return it->second.job;
}

void JobRunner::StopAll() {
  std::lock_guard lock(lock_);
  stopped_ = true;
  for (auto& [id, place] : places_) place.job.cancel();
}

bool JobRunner::WaitAll(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(lock_);
  return left_.wait_until(lock, deadline, [this] { return places_.empty(); });
}

void JobRunner::joinFinished(std::unique_lock<std::mutex>& lock) {
  std::vector<std::thread> done;
  done.swap(finished_);
  // Other calls can change the state during the joins, so Start makes its checks only afterwards.
  lock.unlock();
  for (std::thread& thread : done) thread.join();
  lock.lock();
}

void JobRunner::leave(const std::string& job_id) {
  std::lock_guard lock(lock_);
  const auto it = places_.find(job_id);
  if (it == places_.end()) return;
  // After a failed prepare there is no thread to hand over.
  if (it->second.thread.joinable()) finished_.push_back(std::move(it->second.thread));
  places_.erase(it);
  left_.notify_all();
}

}  // namespace importer
