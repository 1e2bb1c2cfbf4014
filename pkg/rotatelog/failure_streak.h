#pragma once
// Tells the first failure of a run of failures from the ones that follow it,
// so that a failure that repeats with every attempt (a full disk) is
// reported once, and again only after an attempt succeeded in between. Safe
// for concurrent use.
#include <atomic>

namespace rotatelog {

class FailureStreak {
 public:
  // True when this failure starts a streak.
  bool Failed() { return !failing_.exchange(true); }
  void Succeeded() { failing_.store(false); }

 private:
  std::atomic<bool> failing_{false};
};

}  // namespace rotatelog
