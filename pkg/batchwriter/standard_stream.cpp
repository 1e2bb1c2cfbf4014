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
    if (n <= 0) return;
    written += static_cast<size_t>(n);
  }
}

BatchWriterPtr StandardStream(int fd) {
  // Never destroyed: threads may still write while the process exits.
  static auto* out = new BatchWriterPtr(NewBatchWriter([](std::string_view batch) { WriteAll(STDOUT_FILENO, batch); }));
  static auto* err = new BatchWriterPtr(NewBatchWriter([](std::string_view batch) { WriteAll(STDERR_FILENO, batch); }));
  if (fd == STDOUT_FILENO) return *out;
  if (fd == STDERR_FILENO) return *err;
  throw std::invalid_argument("no standard stream with descriptor " + std::to_string(fd));
}

}  // namespace batchwriter
