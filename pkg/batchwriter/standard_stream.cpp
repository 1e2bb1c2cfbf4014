/*
 * Gives each of the two standard descriptors a single batch writer whose batches go out through
 * WriteAll. StandardStream maps the run-time descriptor to a template instance, since each
 * instance holds its own static writer.
 */
#include "pkg/batchwriter/standard_stream.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace batchwriter {

void WriteAll(int fd, std::string_view data) {
  size_t written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // Zero also ends the loop: repeating a write that makes no progress could spin forever.
    if (n <= 0) return;
    written += static_cast<size_t>(n);
  }
}

namespace {

// Made on first use and never destroyed: threads may still write while the
// process exits.
template <int fd>
BatchWriterPtr StreamOf() {
  static auto* writer = new BatchWriterPtr(NewBatchWriter([](std::string_view batch) { WriteAll(fd, batch); }));
  return *writer;
}

}  // namespace

BatchWriterPtr StandardStream(int fd) {
  if (fd == STDOUT_FILENO) return StreamOf<STDOUT_FILENO>();
  if (fd == STDERR_FILENO) return StreamOf<STDERR_FILENO>();
  throw std::invalid_argument("no standard stream with descriptor " + std::to_string(fd));
}

}  // namespace batchwriter
