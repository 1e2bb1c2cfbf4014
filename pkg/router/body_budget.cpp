/*
 * Counts bytes against a shared limit with atomic operations, while each share remembers what it
 * must give back.
 */
#include "pkg/router/body_budget.h"

namespace router {

bool BodyBudget::Take(size_t bytes) {
  size_t held = held_.load(std::memory_order_relaxed);
  do {
    // Subtracted rather than added, because held + bytes could wrap around for a huge request.
    if (bytes > limit_ - held) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

void BodyBudget::Give(size_t bytes) { held_.fetch_sub(bytes, std::memory_order_relaxed); }

bool BodyShare::GrowTo(size_t bytes) {
  if (bytes <= bytes_) return true;
  if (!budget_->Take(bytes - bytes_)) return false;
  bytes_ = bytes;
  return true;
}

void BodyShare::Release() {
  budget_->Give(bytes_);
  bytes_ = 0;
}

}  // namespace router
