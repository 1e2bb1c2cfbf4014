/*
 * Hands finished log lines to batching writers, one for standard output and one per rotating file.
 * File failures go straight to standard error by two ways: the callback for failed writes, and the
 * returned status for a line refused at once.
 */
#include "internal/logger/line_sink.h"

#include <unistd.h>

#include <string>

#include "pkg/batchwriter/standard_stream.h"

namespace logger {
namespace {

class StdoutSink : public LineSink {
 public:
  void WriteLine(std::string_view line) override { stream_->Write(line); }

 private:
  batchwriter::BatchWriterPtr stream_ = batchwriter::StandardStream(STDOUT_FILENO);
};

// A failure of the log file itself, as one line on standard error.
void ToStandardError(const std::string& filename, std::string_view what) {
  batchwriter::WriteAll(STDERR_FILENO, "log file " + filename + ": " + std::string(what) + "\n");
}

rotatelog::Options Buffered(rotatelog::Options options) {
  options.flush_delay = kFlushDelay;
  // The name is captured by value because the callback outlives these options.
  options.on_failure = [filename = options.filename](const Error& error) {
    ToStandardError(filename, error.message + " (further failures are not shown until the file is written again)");
  };
  return options;
}

}  // namespace

std::shared_ptr<LineSink> StandardOutput() {
  // Never destroyed: threads may still log while the process exits.
  static const auto* sink = new std::shared_ptr<LineSink>(std::make_shared<StdoutSink>());
  return *sink;
}

// filename_ is declared before writer_ and so is copied before the options are moved from;
// swapping the two members would break this.
RotatingFileSink::RotatingFileSink(rotatelog::Options options)
    : filename_(options.filename), writer_(Buffered(std::move(options))) {}

void RotatingFileSink::WriteLine(std::string_view line) {
  if (Status written = writer_.Write(line); !written) ToStandardError(filename_, written.message());
}

}  // namespace logger
