#pragma once
// A log file that rotates by size: appends, moves the file to a timestamped
// backup when a write would make it too large, and cleans up old backups on
// a thread of its own. Writes go straight to the operating system, or, with
// a flush delay, are batched off the caller's thread (batchwriter).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "pkg/batchwriter/batch_writer.h"
#include "pkg/result/result.h"
#include "pkg/rotatelog/background_task.h"
#include "pkg/rotatelog/cleanup.h"
#include "pkg/rotatelog/failure_streak.h"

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
  // 0: each Write reaches the file before it returns. Otherwise writes are
  // buffered and reach the file in batches at most this much later; the data
  // written should then be whole lines, as a batch is cut for a rotation only
  // after a newline.
  std::chrono::milliseconds flush_delay{0};
  Clock now = [] { return std::chrono::system_clock::now(); };
  // Hears the failures that reach no caller: of buffered writes and of the
  // clean-up of backups. Only the first failure of a streak is passed on
  // (a full disk fails every batch); a streak ends with the next batch that
  // is written whole, or the next clean-up that succeeds. Unset: dropped.
  std::function<void(const Error&)> on_failure{};
};

// Safe for concurrent use; each Write lands in the file whole. Unbuffered
// writes that fit the open file share the lock and run side by side (the
// file is opened for appending, so each write(2) lands whole); opening and
// rotating take it alone. Buffered, the file sees the same sequence of
// lines and rotations, written a batch at a time; write failures then have
// no caller to go to and go to `on_failure`.
class Writer {
 public:
  explicit Writer(Options options);
  // Writes what is buffered, closes the file and waits for a clean-up that is due.
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Appends `data` with one write to the file (or queues it, buffered),
  // rotating first when the file would exceed the maximum size. Data larger
  // than the maximum size fails.
  Status Write(std::string_view data);
  // Returns once everything written before has reached the file.
  void Flush();
  // Writes what is buffered, then moves the current file to a backup and
  // starts a new one.
  Status Rotate();

 private:
  int64_t MaxBytes() const;
  // Claims room for `length` more bytes in the open file; false when they
  // would make it too large.
  bool Reserve(int64_t length);
  // Writes all of `data` to the open file; `size_` already counts it.
  Status Append(std::string_view data);
  Status WriteDirect(std::string_view data);
  // Writes a batch of lines: as much as fits the open file in one write,
  // then a rotation, and so on, never cutting a line.
  Status WriteBatch(std::string_view batch);
  Status OpenExistingOrNew(size_t incoming);
  Status OpenNew();
  Status RotateLocked();
  void Close();
  // Passes a failure that starts a streak to `on_failure`; a success ends the streak.
  void Report(FailureStreak& streak, const Status& outcome) const;

  Options options_;
  std::shared_mutex lock_;
  int fd_ = -1;
  std::atomic<int64_t> size_ = 0;
  FailureStreak write_failures_;
  FailureStreak cleanup_failures_;  // before cleanup_, whose last run may report
  BackgroundTask cleanup_;
  batchwriter::BatchWriterPtr buffer_;  // null when unbuffered
};

std::unique_ptr<Writer> NewWriter(Options options);

}  // namespace rotatelog
