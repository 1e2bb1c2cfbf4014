/*
 * Appends data to a size-limited file and moves the full file aside to a timestamped backup. A
 * direct write first tries to claim room and append under the shared lock; it takes the lock alone
 * when the file must be opened or rotated. With a flush delay, writes are queued and come back as
 * batches through WriteBatch, under the exclusive lock. size_ is raised before the bytes are
 * written, so that concurrent writers cannot overshoot the limit together. fd_ is -1 while nothing
 * is open, and the next write then opens the file.
 */
#include "pkg/rotatelog/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>

namespace rotatelog {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kNewFileMode = 0600;

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

Writer::Writer(Options options)
    : options_(std::move(options)),
      cleanup_([this, filename = options_.filename,
                policy = CleanupPolicy{options_.max_backups, options_.max_age_days, options_.compress},
                now = options_.now] { Report(cleanup_failures_, CleanUpBackups(filename, policy, now())); }) {
  if (options_.flush_delay.count() > 0) {
    buffer_ = batchwriter::NewBatchWriter(
        [this](std::string_view batch) { Report(write_failures_, WriteBatch(batch)); },
        batchwriter::Options{options_.flush_delay});
  }
}

Writer::~Writer() {
  // The buffer goes first and without the lock: a batch it still has to write passes through
  // WriteBatch, which takes lock_ itself and needs the file.
  buffer_.reset();
  std::lock_guard guard(lock_);
  Close();
}

int64_t Writer::MaxBytes() const {
  int megabytes = options_.max_size_mb > 0 ? options_.max_size_mb : kDefaultMaxSizeMegabytes;
  return megabytes * kMegabyte;
}

Status Writer::Write(std::string_view data) {
  auto length = static_cast<int64_t>(data.size());
  if (length > MaxBytes()) {
    return Err("write length " + std::to_string(length) + " exceeds maximum file size " + std::to_string(MaxBytes()));
  }
  if (buffer_ != nullptr) {
    buffer_->Write(data);
    return {};
  }
  return WriteDirect(data);
}

Status Writer::WriteDirect(std::string_view data) {
  auto length = static_cast<int64_t>(data.size());
  {
    std::shared_lock shared(lock_);
    if (fd_ >= 0 && Reserve(length)) return Append(data);
  }
  // Between the two locks another thread may have opened or rotated the file, so both conditions
  // are tested afresh.
  std::lock_guard guard(lock_);
  if (fd_ < 0) {
    if (auto opened = OpenExistingOrNew(data.size()); !opened) return opened;
  }
  if (size_ + length > MaxBytes()) {
    if (auto rotated = RotateLocked(); !rotated) return rotated;
  }
  size_ += length;
  return Append(data);
}

bool Writer::Reserve(int64_t length) {
  int64_t size = size_.load();
  while (size + length <= MaxBytes()) {
    if (size_.compare_exchange_weak(size, size + length)) return true;
  }
  return false;
}

Status Writer::Append(std::string_view data) {
  size_t written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(fd_, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Only the bytes that did not arrive are uncounted: of 1000 with 400 written, 600 come off
      // size_.
      size_ -= static_cast<int64_t>(data.size() - written);
      return Err(ErrnoText("write " + options_.filename));
    }
    written += static_cast<size_t>(n);
  }
  return {};
}

Status Writer::WriteBatch(std::string_view batch) {
  std::lock_guard guard(lock_);
  Status outcome;
  while (!batch.empty()) {
    // Length of the first line with its newline; without one, find gives npos and the whole batch
    // counts as the line.
    const size_t first_end = std::min(batch.find('\n'), batch.size() - 1) + 1;
    if (first_end > static_cast<size_t>(MaxBytes())) {
      outcome = Err("write length " + std::to_string(first_end) + " exceeds maximum file size " +
                    std::to_string(MaxBytes()));
      batch.remove_prefix(first_end);
      continue;
    }
    if (fd_ < 0) {
      if (auto opened = OpenExistingOrNew(first_end); !opened) return opened;
    }
    const int64_t room = MaxBytes() - size_;
    size_t fits = batch.size();
    if (static_cast<int64_t>(fits) > room) {
      // The newline may sit at index room - 1 at most: with room 10 and newlines at 4, 9 and 14 it
      // finds 9, so 10 bytes fit. With no room, room - 1 would wrap around and search the whole
      // batch.
      const size_t last_newline = room > 0 ? batch.rfind('\n', static_cast<size_t>(room) - 1) : std::string_view::npos;
      fits = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    }
    // A fresh file has room for the first line, as longer ones were dropped above, so one rotation
    // is enough to move on.
    if (fits == 0) {
      if (auto rotated = RotateLocked(); !rotated) return rotated;
      continue;
    }
    size_ += static_cast<int64_t>(fits);
    if (auto appended = Append(batch.substr(0, fits)); !appended) return appended;
    batch.remove_prefix(fits);
  }
  return outcome;
}

void Writer::Flush() {
  if (buffer_ != nullptr) buffer_->Flush();
}

Status Writer::Rotate() {
  // Flushed before locking, because the batch is written under lock_ and Flush waits for it.
  Flush();
  std::lock_guard guard(lock_);
  return RotateLocked();
}

Status Writer::OpenExistingOrNew(size_t incoming) {
  cleanup_.Schedule();
  struct stat info {};
  if (::stat(options_.filename.c_str(), &info) != 0) return OpenNew();
  if (info.st_size + static_cast<int64_t>(incoming) > MaxBytes()) return RotateLocked();

  fd_ = ::open(options_.filename.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd_ < 0) return OpenNew();
  size_ = info.st_size;
  return {};
}

Status Writer::OpenNew() {
  std::error_code ec;
  fs::path directory = fs::path(options_.filename).parent_path();
  if (!directory.empty()) {
    fs::create_directories(directory, ec);
    if (ec) return Err("create log directory " + directory.string() + ": " + ec.message());
  }

  mode_t mode = kNewFileMode;
  struct stat info {};
  // An existing file is moved aside before the open below, whose O_TRUNC would empty it; the new
  // file is created with its permission bits.
  if (::stat(options_.filename.c_str(), &info) == 0) {
    mode = info.st_mode & 0777;
    std::string backup = BackupName(options_.filename, options_.now());
    if (::rename(options_.filename.c_str(), backup.c_str()) != 0) {
      return Err(ErrnoText("rename " + options_.filename + " to " + backup));
    }
  }
  fd_ = ::open(options_.filename.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, mode);
  if (fd_ < 0) return Err(ErrnoText("open " + options_.filename));
  size_ = 0;
  return {};
}

Status Writer::RotateLocked() {
  // If OpenNew then fails, fd_ stays -1 and the next write tries to open again.
  Close();
  if (auto opened = OpenNew(); !opened) return opened;
  cleanup_.Schedule();
  return {};
}

void Writer::Report(FailureStreak& streak, const Status& outcome) const {
  if (outcome) {
    streak.Succeeded();
    return;
  }
  if (streak.Failed() && options_.on_failure) options_.on_failure(outcome.error());
}

void Writer::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::unique_ptr<Writer> NewWriter(Options options) { return std::make_unique<Writer>(std::move(options)); }

}  // namespace rotatelog
