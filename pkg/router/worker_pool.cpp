#include "pkg/router/worker_pool.h"

#include <thread>

namespace router {

WorkerPool::WorkerPool(size_t floor, std::chrono::milliseconds idle_time) : state_(std::make_shared<State>()) {
  state_->floor = floor;
  state_->idle_time = idle_time;
}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->tasks.clear();
  state_->work_ready.notify_all();
  state_->all_gone.wait(lock, [this] { return state_->workers == 0; });
}

void WorkerPool::Submit(std::function<void()> task) {
  std::lock_guard lock(state_->mutex);
  state_->tasks.push_back(std::move(task));
  // Every idle worker takes one queued task; start another when they do not suffice.
  if (state_->idle >= state_->tasks.size()) {
    state_->work_ready.notify_one();
    return;
  }
  ++state_->workers;
  std::thread(Work, state_).detach();
}

size_t WorkerPool::Workers() const {
  std::lock_guard lock(state_->mutex);
  return state_->workers;
}

void WorkerPool::Work(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  while (true) {
    ++state->idle;
    bool has_work = state->work_ready.wait_for(lock, state->idle_time,
                                               [&] { return state->stopping || !state->tasks.empty(); });
    --state->idle;
    if (state->stopping || (!has_work && state->workers > state->floor)) break;
    if (!has_work) continue;
    auto task = std::move(state->tasks.front());
    state->tasks.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
  --state->workers;
  state->all_gone.notify_all();
}

}  // namespace router
