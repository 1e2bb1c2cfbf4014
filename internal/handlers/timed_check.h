#pragma once
// A check of something that may hang (a store that does not answer), waited
// for within a time limit. The check runs on a thread of its own, one at a
// time: a call that finds the check of an earlier call still running waits
// for that one instead of starting another, so that checks of a silent store
// never pile up.
//
//   TimedCheck master([pool] { return pool->Exec("SELECT 1").status(); });
//   bool up = master.Passes(std::chrono::seconds(2));
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "pkg/result/result.h"

namespace handlers {

class TimedCheck {
 public:
  explicit TimedCheck(std::function<Status()> check);

  using Clock = std::chrono::steady_clock;

  // Starts a check unless one is running: the ticket to wait for it with.
  uint64_t Start();
  // Whether the first check to end after `ticket` was taken ended in
  // success by `deadline`; a check that ends later still ends, and its
  // outcome goes to whoever waits for it then.
  bool PassedBy(uint64_t ticket, Clock::time_point deadline);
  // Start, then PassedBy within `limit`.
  bool Passes(std::chrono::milliseconds limit) { return PassedBy(Start(), Clock::now() + limit); }

 private:
  // Shared with the thread of a check, which may outlive this object.
  struct State {
    std::mutex lock;
    std::condition_variable ended;
    bool running = false;
    uint64_t endings = 0;  // checks ended so far
    bool passed = false;   // the outcome of the last one
  };

  std::function<Status()> check_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace handlers
