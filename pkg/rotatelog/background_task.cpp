/*
 * Runs a job on a worker thread that sleeps until one of two flags, guarded by one mutex, is set.
 */
#include "pkg/rotatelog/background_task.h"

namespace rotatelog {

// thread_ is declared last, so the job, mutex and flags exist before Run starts.
BackgroundTask::BackgroundTask(std::function<void()> job) : job_(std::move(job)), thread_([this] { Run(); }) {}

BackgroundTask::~BackgroundTask() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void BackgroundTask::Schedule() {
  {
    std::lock_guard guard(lock_);
    pending_ = true;
  }
  wake_.notify_one();
}

void BackgroundTask::Run() {
  std::unique_lock guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return pending_ || stopping_; });
    // Testing pending_ rather than stopping_ lets a run requested before destruction still happen.
    if (!pending_) return;
    pending_ = false;
    guard.unlock();
    job_();
    guard.lock();
  }
}

}  // namespace rotatelog
