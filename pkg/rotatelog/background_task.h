#pragma once
// One job run on a thread of its own whenever it is scheduled. Requests made
// while the job runs are folded into one further run.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace rotatelog {

class BackgroundTask {
 public:
  explicit BackgroundTask(std::function<void()> job);
  // Finishes a scheduled run, then stops the thread.
  ~BackgroundTask();
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  void Schedule();

 private:
  void Run();

  std::function<void()> job_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool pending_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace rotatelog
