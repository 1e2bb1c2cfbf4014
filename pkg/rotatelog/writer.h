#pragma once
// A log file that rotates by size: appends, moves the file to a timestamped
// backup when a write would make it too large, and cleans up old backups on
// a thread of its own. Every write goes straight to the operating system.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "pkg/result/result.h"
#include "pkg/rotatelog/background_task.h"
#include "pkg/rotatelog/cleanup.h"

namespace rotatelog {

using Clock = std::function<TimePoint()>;

inline constexpr int64_t kMegabyte = 1024 * 1024;
inline constexpr int kDefaultMaxSizeMegabytes = 100;

struct Options {
  std::string filename;
  int max_size_mb = 0;   // rotation size in MiB; 0 (or less) means 100
  int max_backups = 0;   // 0 keeps all
  int max_age_days = 0;  // 0 keeps backups regardless of age
  bool compress = false;
  Clock now = [] { return std::chrono::system_clock::now(); };
};

// Safe for concurrent use; each Write lands in the file whole. Writes that
// fit the open file share the lock and run side by side (the file is opened
// for appending, so each write(2) lands whole); opening and rotating take it
// alone.
class Writer {
 public:
  explicit Writer(Options options);
  // Closes the file and waits for a clean-up that is due.
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Appends `data` with one write to the file, rotating first when the file
  // would exceed the maximum size. Data larger than the maximum size fails.
  Status Write(std::string_view data);
  // Moves the current file to a backup and starts a new one.
  Status Rotate();

 private:
  int64_t MaxBytes() const;
  // Claims room for `length` more bytes in the open file; false when they
  // would make it too large.
  bool Reserve(int64_t length);
  // Writes all of `data` to the open file; `size_` already counts it.
  Status Append(std::string_view data);
  Status OpenExistingOrNew(size_t incoming);
  Status OpenNew();
  Status RotateLocked();
  void Close();

  Options options_;
  std::shared_mutex lock_;
  int fd_ = -1;
  std::atomic<int64_t> size_ = 0;
  BackgroundTask cleanup_;
};

std::unique_ptr<Writer> NewWriter(Options options);

}  // namespace rotatelog
