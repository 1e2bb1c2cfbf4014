#include "internal/logger/line_sink.h"

#include <unistd.h>

#include <cerrno>

namespace logger {
namespace {

class StdoutSink : public LineSink {
 public:
  void WriteLine(std::string_view line) override {
    std::lock_guard guard(lock_);
    size_t written = 0;
    while (written < line.size()) {
      ssize_t n = ::write(STDOUT_FILENO, line.data() + written, line.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      written += static_cast<size_t>(n);
    }
  }

 private:
  std::mutex lock_;
};

}  // namespace

std::shared_ptr<LineSink> StandardOutput() {
  static const auto sink = std::make_shared<StdoutSink>();
  return sink;
}

RotatingFileSink::RotatingFileSink(rotatelog::Options options) : writer_(std::move(options)) {}

void RotatingFileSink::WriteLine(std::string_view line) { (void)writer_.Write(line); }

}  // namespace logger
