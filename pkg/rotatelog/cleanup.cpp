/*
 * Deletes and compresses the backups of a log file. CleanUpBackups reads them from the log's
 * directory and passes the list through the count limit, the age limit and compression, each step
 * seeing only what the one before left. Nothing is remembered between calls, as the directory
 * itself is the state.
 */
#include "pkg/rotatelog/cleanup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

namespace rotatelog {
namespace {

namespace fs = std::filesystem;

// Reads errno, so call it before anything else that may change it, such as close.
std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Backups of `filename`, newest first.
std::vector<Backup> ListBackups(const std::string& filename) {
  fs::path directory = fs::path(filename).parent_path();
  std::string current = fs::path(filename).filename().string();
  std::vector<Backup> backups;
  std::error_code ec;
  // A directory that cannot be opened sets ec and gives an empty range, so the caller sees no
  // backups rather than an exception.
  for (const auto& entry : fs::directory_iterator(directory.empty() ? "." : directory, ec)) {
    std::string name = entry.path().filename().string();
    if (name == current || !entry.is_regular_file(ec)) continue;
    if (auto backup = ParseBackup(filename, name)) backups.push_back(std::move(*backup));
  }
  // The count limit relies on this order: it keeps the first names it meets and removes the rest.
  std::stable_sort(backups.begin(), backups.end(),
                   [](const Backup& a, const Backup& b) { return a.rotated_at > b.rotated_at; });
  return backups;
}

std::string PlainName(const Backup& backup) {
  const std::string& path = backup.path;
  return backup.compressed ? path.substr(0, path.size() - std::strlen(kCompressedSuffix)) : path;
}

void Remember(Status& first_failure, Status result) {
  if (first_failure.ok() && !result.ok()) first_failure = std::move(result);
}

Status Remove(const Backup& backup) {
  std::error_code ec;
  // A file that is already gone is no error for fs::remove, so it counts as removed.
  fs::remove(backup.path, ec);
  if (ec) return Err("remove " + backup.path + ": " + ec.message());
  return {};
}

}  // namespace

Status CleanUpBackups(const std::string& filename, const CleanupPolicy& policy, TimePoint now) {
  std::vector<Backup> remaining = ListBackups(filename);
  Status first_failure;

  if (policy.max_backups > 0) {
    std::set<std::string> kept;
    std::vector<Backup> within;
    for (auto& backup : remaining) {
      // Names are counted without ".gz". With a limit of 2 and the files C, B, B.gz, A, newest
      // first, the set reaches 3 only at A, so A alone is removed.
      kept.insert(PlainName(backup));
      if (kept.size() > static_cast<size_t>(policy.max_backups)) {
        Remember(first_failure, Remove(backup));
      } else {
        within.push_back(std::move(backup));
      }
    }
    remaining = std::move(within);
  }

  if (policy.max_age_days > 0) {
    TimePoint cutoff = now - std::chrono::hours(24) * policy.max_age_days;
    std::vector<Backup> fresh;
    for (auto& backup : remaining) {
      // A backup exactly at the cutoff stays: with 7 days, those rotated more than 168 hours
      // before `now` go.
      if (backup.rotated_at < cutoff) {
        Remember(first_failure, Remove(backup));
      } else {
        fresh.push_back(std::move(backup));
      }
    }
    remaining = std::move(fresh);
  }

  if (policy.compress) {
    for (const auto& backup : remaining) {
      if (!backup.compressed) Remember(first_failure, CompressFile(backup.path));
    }
  }
  return first_failure;
}

Status CompressFile(const std::string& path) {
  int source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return Err(ErrnoText("open " + path));
  struct stat info {};
  // A newly created copy gets the permissions of the original, less the umask, or 0600 when they
  // cannot be read.
  mode_t mode = ::fstat(source, &info) == 0 ? (info.st_mode & 0777) : 0600;

  std::string target_path = path + kCompressedSuffix;
  int target = ::open(target_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (target < 0) {
    // The message is built before close, which may overwrite errno.
    Status failed = Err(ErrnoText("create " + target_path));
    ::close(source);
    return failed;
  }
  // On success the gzFile takes over the descriptor, and gzclose closes it; `target` must not be
  // closed separately after this.
  gzFile compressed = ::gzdopen(target, "wb");
  if (compressed == nullptr) {
    ::close(target);
    ::close(source);
    ::unlink(target_path.c_str());
    return Err("gzip " + target_path + ": cannot start compression");
  }

  Status result;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(source, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = Err(ErrnoText("read " + path));
      break;
    }
    if (n == 0) break;
    if (::gzwrite(compressed, buffer, static_cast<unsigned>(n)) != n) {
      result = Err("gzip " + target_path + ": write failed");
      break;
    }
  }
  ::close(source);
  // gzclose writes out the remaining compressed data, so its result belongs to the check for a
  // complete copy. It stands first in the condition so that it also runs after a failed read or
  // write.
  if (::gzclose(compressed) != Z_OK && result.ok()) result = Err("gzip " + target_path + ": close failed");
  if (!result.ok()) {
    ::unlink(target_path.c_str());
    return result;
  }
  // The original goes last, so it is still there after any of the failures above.
  if (::unlink(path.c_str()) != 0) return Err(ErrnoText("remove " + path));
  return {};
}

}  // namespace rotatelog
