#pragma once
// The bytes of request bodies that the server holds at once, across all its
// connections, against one limit. A request takes its share before the bytes
// come in (the announced length at once, a chunked body piece by piece) and
// gives it back when it ends, so that no number of clients can make the
// server hold more body bytes than the limit.
#include <atomic>
#include <cstddef>

namespace router {

class BodyBudget {
 public:
  explicit BodyBudget(size_t limit) : limit_(limit) {}

  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Takes `bytes` more; false, and nothing taken, when the bytes held would
  // then pass the limit. Safe from any thread.
  [[nodiscard]] bool Take(size_t bytes);
  void Give(size_t bytes);
  size_t Held() const { return held_.load(std::memory_order_relaxed); }

 private:
  const size_t limit_;
  std::atomic<size_t> held_{0};
};

// What one request holds of a budget; given back on Release and when the
// share goes.
class BodyShare {
 public:
  explicit BodyShare(BodyBudget& budget) : budget_(&budget) {}
  ~BodyShare() { Release(); }

  BodyShare(const BodyShare&) = delete;
  BodyShare& operator=(const BodyShare&) = delete;

  // Grows the share to `bytes` in all (a smaller figure changes nothing);
  // false when the budget cannot give the difference, the share then
  // staying as it was.
  [[nodiscard]] bool GrowTo(size_t bytes);
  void Release();
  size_t Bytes() const { return bytes_; }

 private:
  BodyBudget* budget_;
  size_t bytes_ = 0;
};

}  // namespace router
