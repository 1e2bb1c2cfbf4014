#include "internal/config/file_watcher.h"

#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace config {
namespace {

constexpr uint32_t kWatchMask =
    IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kChangeMask = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_MOVED_TO;
// The watched directory itself went away, or the kernel dropped events.
constexpr uint32_t kFailureMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_Q_OVERFLOW;

// The file behind `path` with every symbolic link resolved, or empty text.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

FileWatcher::FileWatcher(std::string path, OnChange on_change)
    : path_(std::move(path)), on_change_(std::move(on_change)) {
  std::filesystem::path p(path_);
  directory_ = p.parent_path().string();
  name_ = p.filename().string();
}

FileWatcher::~FileWatcher() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t r = ::write(stop_fd_, &one, sizeof one);
    thread_.join();
  }
  if (inotify_fd_ >= 0) ::close(inotify_fd_);
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

Status FileWatcher::Start() {
  inotify_fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotify_fd_ < 0) return Err(ErrnoText("inotify_init1"));
  if (::inotify_add_watch(inotify_fd_, directory_.c_str(), kWatchMask) < 0) {
    return Err(ErrnoText("watch " + directory_));
  }
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (stop_fd_ < 0) return Err(ErrnoText("eventfd"));
  real_path_ = RealPath(path_);
  watching_ = true;
  thread_ = std::thread([this] { Run(); });
  return {};
}

void FileWatcher::Run() {
  alignas(inotify_event) char buffer[64 * 1024];
  pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  std::string pending;  // the last change not reported yet
  // When `pending` is reported: the quiet period after the file's last
  // change. Events of other files in the directory (a log written beside
  // the configuration) do not put it off.
  std::chrono::steady_clock::time_point quiet_at;
  while (watching_) {
    int timeout = -1;
    if (!pending.empty()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(quiet_at - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        on_change_(pending);
        pending.clear();
        continue;
      }
      timeout = static_cast<int>(left.count());
    }
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;  // the quiet period is over: reported above
    if (fds[1].revents != 0) break;
    ssize_t n = ::read(inotify_fd_, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    Seen seen = Dispatch(buffer, static_cast<size_t>(n));
    if (!seen.change.empty()) {
      pending = std::move(seen.change);
      quiet_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQuietPeriodMs);
    }
    if (seen.failed) break;
  }
  watching_ = false;
}

FileWatcher::Seen FileWatcher::Dispatch(const char* events, size_t length) {
  Seen seen;
  for (size_t offset = 0; offset < length;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + offset);
    offset += sizeof(inotify_event) + event->len;
    if (event->mask & kFailureMask) {
      seen.failed = true;
      return seen;
    }

    std::string name = event->len > 0 ? std::string(event->name) : std::string();
    std::string event_path = name.empty() ? directory_ : directory_ + "/" + name;
    bool is_file = name == name_;

    std::string real = RealPath(path_);
    bool target_switched = !real.empty() && real != real_path_;
    if (!real.empty()) real_path_ = real;

    if ((is_file && (event->mask & kChangeMask)) || target_switched) seen.change = event_path;
  }
  return seen;
}

}  // namespace config
