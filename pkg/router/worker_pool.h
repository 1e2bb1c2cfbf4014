#pragma once
// Threads that run request handlers. A task never waits for a free worker:
// when every worker is busy a new one starts. A worker idle for longer than
// the idle time ends, as long as more than `floor` workers remain.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace router {

class WorkerPool {
 public:
  WorkerPool(size_t floor, std::chrono::milliseconds idle_time);
  // Waits for running tasks to finish; queued tasks are dropped.
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Submit(std::function<void()> task);
  size_t Workers() const;

 private:
  // Shared with the (detached) worker threads, so that a thread that is
  // leaving never touches a destroyed pool.
  struct State {
    size_t floor;
    std::chrono::milliseconds idle_time;
    mutable std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable all_gone;
    std::deque<std::function<void()>> tasks;
    size_t workers = 0;
    size_t idle = 0;
    bool stopping = false;
  };

  static void Work(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

}  // namespace router
