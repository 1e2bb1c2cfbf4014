#include "internal/handlers/timed_check.h"

#include <system_error>
#include <thread>

namespace handlers {

TimedCheck::TimedCheck(std::function<Status()> check) : check_(std::move(check)) {}

uint64_t TimedCheck::Start() {
  std::lock_guard guard(state_->lock);
  const uint64_t ticket = state_->endings;
  if (state_->running) return ticket;
  try {
    // The thread takes the lock to end, so it cannot end before `running` is set.
    std::thread([state = state_, check = check_] {
      const bool passed = check().ok();
      std::lock_guard ended(state->lock);
      state->running = false;
      state->passed = passed;
      ++state->endings;
      state->ended.notify_all();
    }).detach();
    state_->running = true;
  } catch (const std::system_error&) {
    // Without a thread nothing tells that the checked store answers.
    state_->passed = false;
    ++state_->endings;
  }
  return ticket;
}

bool TimedCheck::PassedBy(uint64_t ticket, Clock::time_point deadline) {
  std::unique_lock guard(state_->lock);
  const bool ended = state_->ended.wait_until(guard, deadline, [&] { return state_->endings != ticket; });
  return ended && state_->passed;
}

}  // namespace handlers
