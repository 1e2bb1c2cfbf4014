/*
 * Keeps a locked list of weak references to connections and calls those still alive from a timer
 * that rearms itself after each sweep. Add returns the list position that Remove later takes, so
 * leaving needs no search. SetMode stores the new mode, sweeps at once and restarts the wait at
 * the pace of that mode.
 */
#include "pkg/router/connection_watch.h"

#include <algorithm>
#include <vector>

namespace router {

ConnectionWatch::ConnectionWatch(boost::asio::io_context& io, std::chrono::milliseconds interval)
    : interval_(interval), timer_(std::in_place, io) {}

ConnectionWatch::Entry ConnectionWatch::Add(std::weak_ptr<Member> member) {
  std::lock_guard guard(lock_);
  return members_.insert(members_.end(), std::move(member));
}

void ConnectionWatch::Remove(Entry entry) {
  std::lock_guard guard(lock_);
  members_.erase(entry);
}

size_t ConnectionWatch::Members() const {
  std::lock_guard guard(lock_);
  return members_.size();
}

void ConnectionWatch::StartSweeping() { Schedule(); }

void ConnectionWatch::StopSweeping() { timer_.reset(); }

void ConnectionWatch::SetMode(Mode mode) {
  mode_since_ = Clock::now();
  mode_.store(mode, std::memory_order_release);
  Sweep();
  // The sweeps of the new mode start now (the pending wait ends aborted).
  Schedule();
}

size_t ConnectionWatch::Members() {
  std::lock_guard guard(lock_);
  return members_.size();
}

void ConnectionWatch::Schedule() {
  // The shorter wait wins outside kServing: an interval of 5 s drops to 50 ms, one of 20 ms stays.
  timer_->expires_after(CurrentMode() == Mode::kServing ? interval_ : std::min(interval_, kDrainSweep));
  timer_->async_wait([this](const boost::system::error_code& ec) {
    if (ec) return;
    Sweep();
    Schedule();
  });
}

void ConnectionWatch::Sweep() {
  // OnSweep runs after the lock is released: a member destroyed during the sweep calls Remove,
  // which takes the same non-recursive mutex and would deadlock.
  std::vector<std::shared_ptr<Member>> alive;
  {
    std::lock_guard guard(lock_);
    alive.reserve(members_.size());
    for (const auto& member : members_) {
      if (auto held = member.lock()) alive.push_back(std::move(held));
    }
  }
  const auto now = Clock::now();
  for (const auto& member : alive) member->OnSweep(now);
}

}  // namespace router
