/*
 * Calls a function periodically on one thread, with a condition variable's timeout as the timer so
 * that destruction cuts the wait short.
 */
#include "pkg/importer/heartbeat.h"

namespace importer {

Heartbeat::Heartbeat(std::chrono::milliseconds every, std::function<Status()> beat,
                     std::function<void(const Status&)> failed)
    : every_(every), beat_(std::move(beat)), failed_(std::move(failed)), thread_([this] { run(); }) {}

Heartbeat::~Heartbeat() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  stop_requested_.notify_all();
  thread_.join();
}

void Heartbeat::run() {
  std::unique_lock guard(lock_);
  while (!stop_requested_.wait_for(guard, every_, [this] { return stopping_; })) {
    // Released during the callbacks so that the destructor can set stopping_ meanwhile.
    guard.unlock();
    if (Status beaten = beat_(); !beaten && failed_) failed_(beaten);
    guard.lock();
  }
}

}  // namespace importer
