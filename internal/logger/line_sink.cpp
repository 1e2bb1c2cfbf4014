/*
 * Passes finished lines on to batching writers: one sink for standard output that the whole
 * process shares, and a file sink that owns its rotating writer.
 */
#include "internal/logger/line_sink.h"

#include <unistd.h>

#include "pkg/batchwriter/standard_stream.h"

namespace logger {
namespace {

class StdoutSink : public LineSink {
 public:
  void WriteLine(std::string_view line) override { stream_->Write(line); }

 private:
  batchwriter::BatchWriterPtr stream_ = batchwriter::StandardStream(STDOUT_FILENO);
};

rotatelog::Options Buffered(rotatelog::Options options) {
  // Replaces whatever delay the caller set, so log files and the documented kFlushDelay agree.
  options.flush_delay = kFlushDelay;
  return options;
}

}  // namespace

std::shared_ptr<LineSink> StandardOutput() {
  // Never destroyed: threads may still log while the process exits.
  static const auto* sink = new std::shared_ptr<LineSink>(std::make_shared<StdoutSink>());
  // Callers get their own shared_ptr copy; the static one keeps the sink alive when they drop
  // theirs.
  return *sink;
}

RotatingFileSink::RotatingFileSink(rotatelog::Options options) : writer_(Buffered(std::move(options))) {}

void RotatingFileSink::WriteLine(std::string_view line) { (void)writer_.Write(line); }

}  // namespace logger
