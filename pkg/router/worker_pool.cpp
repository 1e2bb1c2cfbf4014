/*
 * Runs submitted tasks on detached threads that share one state object with the pool. Submit gives
 * a task to an idle worker's slot, a new thread or the queue; a worker that finishes a task looks
 * in the queue before it parks on its slot. The mutex guards the lists and counts, while the
 * slot's atomic word carries the hand-over: whoever unlists a slot fills it first and then calls
 * Release. Workers take themselves off the count, and the destructor waits for that count to reach
 * zero.
 */
#include "pkg/router/worker_pool.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <thread>

namespace router {
namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "a futex needs a plain 32-bit word");

// Sleeps while `word` holds `expected`, at most `timeout`; returns false when
// the time ran out. Wakes early for any reason; callers check `word` again.
bool FutexWait(std::atomic<uint32_t>& word, uint32_t expected, std::chrono::nanoseconds timeout) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  // The nanosecond field must stay below one second, so 1500 ms becomes 1 s and 500,000,000 ns.
  timespec relative{static_cast<time_t>(seconds.count()), static_cast<long>((timeout - seconds).count())};
  // The kernel compares the word with `expected` before sleeping, so a hand-over just before this
  // call makes it return at once instead of losing the wake-up.
  long result = ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, &relative,
                          nullptr, 0);
  return result == 0 || errno != ETIMEDOUT;
}

void FutexWakeOne(std::atomic<uint32_t>& word) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

WorkerPool::WorkerPool(Limits limits) : state_(std::make_shared<State>()) { state_->limits = limits; }

WorkerPool::~WorkerPool() {
  // Declared before the lock, so the dropped tasks are destroyed after the mutex is released.
  std::deque<std::function<void()>> dropped;
  std::unique_lock lock(state_->mutex);
  // Busy workers see this flag when they next ask for a task; the idle ones are woken through
  // their slots below.
  state_->stopping = true;
  dropped.swap(state_->queue);
  for (const auto& slot : state_->idle) {
    slot->closed = true;
    Release(*slot);
  }
  state_->idle.clear();
  state_->all_gone.wait(lock, [this] { return state_->workers == 0; });
}

bool WorkerPool::Submit(std::function<void()> task) {
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->idle.empty()) {
      slot = std::move(state_->idle.back());
      state_->idle.pop_back();
    } else if (state_->workers < state_->limits.limit) {
      // Counted under the lock before the thread exists, so concurrent calls cannot pass the limit
      // together. A failed start takes it back below.
      ++state_->workers;
    } else if (state_->queue.size() < state_->limits.queue_limit) {
      state_->queue.push_back(std::move(task));
      return true;
    } else {
      ++state_->refused;
      return false;
    }
  }
  if (slot) {
    // No lock is needed, as the slot is off the idle list. The shared pointer keeps it alive
    // through Release, even if the worker runs the task and leaves meanwhile.
    slot->task = std::move(task);
    Release(*slot);
    return true;
  }
  try {
    std::thread(Work, state_, std::move(task)).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(state_->mutex);
    --state_->workers;
    ++state_->refused;
    state_->all_gone.notify_all();
    return false;
  }
  return true;
}

size_t WorkerPool::Workers() const {
  std::lock_guard lock(state_->mutex);
  return state_->workers;
}

size_t WorkerPool::Queued() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue.size();
}

WorkerPool::Stats WorkerPool::Snapshot() const {
  std::lock_guard lock(state_->mutex);
  // Busy is what is not listed as idle: 5 workers with 2 listed give 3, including a worker whose
  // task is still being handed over.
  return {state_->workers, state_->workers - state_->idle.size(), state_->queue.size(), state_->refused};
}

void WorkerPool::Release(Slot& slot) {
  // The exchange publishes `task` and `closed` to the worker. If the old state was kWaiting, no
  // wake-up is needed, because the worker's own attempt to mark itself sleeping will fail.
  if (slot.state.exchange(Slot::kHanded, std::memory_order_acq_rel) == Slot::kSleeping) FutexWakeOne(slot.state);
}

void WorkerPool::Work(const std::shared_ptr<State>& state, std::function<void()> task) {
  auto slot = std::make_shared<Slot>();
  do {
    task();
    // What the task holds goes before the worker counts as idle or gone, so
    // nothing of it outlives the pool.
    task = nullptr;
    task = AwaitTask(*state, slot);
  } while (task);
}

std::function<void()> WorkerPool::AwaitTask(State& state, const std::shared_ptr<Slot>& listed_slot) {
  Slot& slot = *listed_slot;
  // Must be called with the mutex held. The empty function it returns ends the loop in Work.
  auto leave = [&state] {
    --state.workers;
    state.all_gone.notify_all();
    return std::function<void()>();
  };
  {
    std::lock_guard lock(state.mutex);
    if (state.stopping) return leave();
    // Checking the queue and joining the idle list under one lock leaves no gap in which a task
    // could be queued while this worker goes idle.
    if (!state.queue.empty()) {
      std::function<void()> queued = std::move(state.queue.front());
      state.queue.pop_front();
      return queued;
    }
    // Clears the kHanded left by the previous task; this must happen before the slot is listed and
    // can be handed again.
    slot.state.store(Slot::kWaiting, std::memory_order_relaxed);
    state.idle.push_back(listed_slot);
  }

  // Sleeps until handed; when `timeout` passes first, returns false and
  // leaves the slot marked waiting.
  auto sleep = [&slot](std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    uint32_t expected = Slot::kWaiting;
    if (!slot.state.compare_exchange_strong(expected, Slot::kSleeping, std::memory_order_acquire)) return true;
    while (slot.state.load(std::memory_order_acquire) == Slot::kSleeping) {
      auto left = deadline - std::chrono::steady_clock::now();
      // The time left is worked out anew on each pass, so early wake-ups do not lengthen the wait.
      if (left <= left.zero() || !FutexWait(slot.state, Slot::kSleeping, left)) {
        expected = Slot::kSleeping;
        // A hand-over may arrive just as the time runs out. The exchange then fails, and the
        // result is true, so the task is taken.
        return !slot.state.compare_exchange_strong(expected, Slot::kWaiting, std::memory_order_acquire);
      }
    }
    return true;
  };
  while (!sleep(state.limits.idle_time)) {
    // Idle for the whole idle time. Leave unless a task is already on its way
    // (the slot is no longer listed as idle) or the pool is down to its floor.
    std::lock_guard lock(state.mutex);
    auto listed = std::find(state.idle.begin(), state.idle.end(), listed_slot);
    // An unlisted slot has been claimed by Submit or the destructor, so the worker must sleep
    // again for the hand-over or a task would be lost. With a floor of 1 and 5 idle workers, four
    // leave and the last stays listed.
    if (listed != state.idle.end() && state.workers > state.limits.floor) {
      state.idle.erase(listed);
      return leave();
    }
  }
  if (!slot.closed) return std::move(slot.task);
  // The destructor's wait has let go of the mutex, so the worker can take it here to lower the
  // count.
  std::lock_guard lock(state.mutex);
  return leave();
}

}  // namespace router
