#include "pkg/sql/canceller.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace sql {
namespace {

constexpr size_t kWaitingCancels = 256;

struct CancelQueue {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<PGcancel*> waiting;
  bool started = false;

  void Serve() {
    while (true) {
      PGcancel* cancel = nullptr;
      {
        std::unique_lock guard(lock);
        ready.wait(guard, [this] { return !waiting.empty(); });
        cancel = waiting.front();
        waiting.pop_front();
      }
      // Whether the server took the request changes nothing for anyone: the
      // statement has already failed as timed out (and was traced so) and its
      // connection is dropped; one the request misses runs to its end on the
      // server and finds nobody to answer. So neither the outcome nor
      // `reason` is read.
      char reason[256];
      PQcancel(cancel, reason, sizeof reason);
      PQfreeCancel(cancel);
    }
  }
};

// Lives as long as the process: its thread may be inside PQcancel at exit.
CancelQueue& Queue() {
  static CancelQueue* queue = new CancelQueue();
  return *queue;
}

}  // namespace

void SendCancel(PGcancel* cancel) {
  if (cancel == nullptr) return;
  CancelQueue& queue = Queue();
  {
    std::lock_guard guard(queue.lock);
    if (queue.waiting.size() < kWaitingCancels) {
      queue.waiting.push_back(cancel);
      // Null marks the object as the queue's, so the free below skips it.
      cancel = nullptr;
      if (!queue.started) {
        try {
          std::thread([&queue] { queue.Serve(); }).detach();
          queue.started = true;
        } catch (const std::system_error&) {
          // No thread now: the request waits for the next try.
        }
      }
    }
  }
  if (cancel != nullptr) {
    PQfreeCancel(cancel);
    return;
  }
  queue.ready.notify_one();
}

}  // namespace sql
