#pragma once
// Watches one file through inotify on its directory, on a thread of its own.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "pkg/result/result.h"

namespace config {

class FileWatcher {
 public:
  // Called on the watcher's thread with the path of the event's file.
  using OnChange = std::function<void(const std::string& event_path)>;

  FileWatcher(std::string path, OnChange on_change);
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Starts watching. A change is a write to or a creation of the file, a
  // file moved over it, or a switch of the real file behind the path (a
  // symbolic link re-pointed). Changes that follow each other within
  // kQuietPeriod are reported once, when the file has been quiet that long
  // (whatever other files of its directory do meanwhile).
  // Removing the file or moving it away does not end the watching: a file
  // written there again is a change. Only the directory going away, or a
  // failure of inotify, ends it for good.
  Status Start();
  bool Watching() const { return watching_; }

  static constexpr int kQuietPeriodMs = 200;

 private:
  void Run();
  // Handles one buffer of events: whether watching must end, and the path of
  // the last change seen (empty when none).
  struct Seen {
    bool failed = false;
    std::string change;
  };
  Seen Dispatch(const char* events, size_t length);

  std::string path_;
  std::string directory_;
  std::string name_;
  std::string real_path_;
  OnChange on_change_;
  int inotify_fd_ = -1;
  int stop_fd_ = -1;
  std::atomic<bool> watching_{false};
  std::thread thread_;
};

}  // namespace config
