/*
 * Lifts the process's soft descriptor limit to its hard limit, which needs no privilege, and
 * reports the limit reached or the failed call with its errno text.
 */
#include "pkg/router/open_file_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace router {

Result<uint64_t> RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return Err(std::string("getrlimit: ") + std::strerror(errno));
  if (limit.rlim_cur == limit.rlim_max) return static_cast<uint64_t>(limit.rlim_cur);
  // Kept for the error message, since the next line overwrites it.
  const rlim_t previous = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return Err("setrlimit: open files " + std::to_string(previous) + " -> " + std::to_string(limit.rlim_max) + ": " +
               std::strerror(errno));
  }
  return static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace router
