#pragma once
// The heartbeat of a running job: `beat` is called every `every` on a thread
// of its own until the heartbeat is destroyed, which waits for that thread.
// A beat that fails goes to `failed`, and the next one is tried as usual.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "pkg/result/result.h"

namespace importer {

class Heartbeat {
 public:
  Heartbeat(std::chrono::milliseconds every, std::function<Status()> beat, std::function<void(const Status&)> failed);
  ~Heartbeat();
  Heartbeat(const Heartbeat&) = delete;
  Heartbeat& operator=(const Heartbeat&) = delete;

 private:
  void run();

  const std::chrono::milliseconds every_;
  std::function<Status()> beat_;
  std::function<void(const Status&)> failed_;
  std::mutex lock_;
  std::condition_variable stop_requested_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace importer
