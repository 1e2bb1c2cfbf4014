#pragma once
// Threads that run request handlers. A task goes straight to an idle worker,
// and when every worker is busy a new one starts, up to `limit` workers;
// beyond that tasks wait in a queue of at most `queue_limit`, and a task that
// finds the queue full is refused. A worker idle for longer than the idle
// time ends, as long as more than `floor` workers remain.
//
// Each idle worker waits on a slot of its own, so handing over a task wakes
// exactly that worker; the pool's lock only guards the list of idle workers.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace router {

class WorkerPool {
 public:
  struct Limits {
    size_t floor = 4;                   // idle workers kept
    size_t limit = 256;                 // workers at most
    size_t queue_limit = 1024;          // tasks waiting for a worker at most
    std::chrono::milliseconds idle_time = std::chrono::seconds(30);
  };

  explicit WorkerPool(Limits limits);
  // Drops the queued tasks and waits for running tasks to finish.
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False when the task was refused: every worker is busy and the queue is
  // full (or no thread could be started).
  [[nodiscard]] bool Submit(std::function<void()> task);
  size_t Workers() const;
  size_t Queued() const;

  // What the pool is doing, for the metrics exposition: read under the
  // pool's lock, so the numbers agree with each other.
  struct Stats {
    size_t workers = 0;    // threads alive, busy or idle
    size_t busy = 0;       // workers running a task (or about to)
    size_t queued = 0;     // tasks waiting for a worker
    uint64_t refused = 0;  // tasks refused since the pool was made
  };
  Stats Snapshot() const;

 private:
  // Where one idle worker waits for its next task. Whoever takes the slot off
  // the idle list owns `task` and `closed` until it marks the slot handed;
  // the worker sleeps on `state` with a futex, so a hand-over costs one
  // system call, and none when the worker is not asleep yet.
  struct Slot {
    enum : uint32_t { kWaiting, kSleeping, kHanded };
    std::atomic<uint32_t> state{kWaiting};
    std::function<void()> task;
    bool closed = false;  // the pool is going away: leave instead of working
  };

  // Shared with the (detached) worker threads, so that a thread that is
  // leaving never touches a destroyed pool.
  struct State {
    Limits limits;
    mutable std::mutex mutex;
    std::condition_variable all_gone;
    std::vector<std::shared_ptr<Slot>> idle;  // most recently idle last
    std::deque<std::function<void()>> queue;  // waiting while every worker is busy
    size_t workers = 0;
    uint64_t refused = 0;
    bool stopping = false;
  };

  static void Work(const std::shared_ptr<State>& state, std::function<void()> task);
  // Parks the worker on its slot until it receives a task; no task means the
  // worker should leave (it has already been taken off the count).
  static std::function<void()> AwaitTask(State& state, const std::shared_ptr<Slot>& listed_slot);
  // Marks the slot handed and wakes its worker.
  static void Release(Slot& slot);

  std::shared_ptr<State> state_;
};

}  // namespace router
