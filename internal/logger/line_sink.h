#pragma once
// Where finished log lines go. Each line is handed over whole; the file and
// standard output receive them in batches, written off the caller's thread
// at most kFlushDelay later (and at exit, on SIGTERM/SIGINT, before a
// rotation).
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/rotatelog/writer.h"

namespace logger {

inline constexpr std::chrono::milliseconds kFlushDelay{10};

class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void WriteLine(std::string_view line) = 0;
};

// The process's standard output, shared by every logger.
std::shared_ptr<LineSink> StandardOutput();

// A size-rotated log file. Its own failures cannot be logged to it: each
// leaves one line on standard error, a failure that repeats (a full disk)
// once until the file is written again, and a line too long for the file
// once per line.
class RotatingFileSink : public LineSink {
 public:
  explicit RotatingFileSink(rotatelog::Options options);
  void WriteLine(std::string_view line) override;

 private:
  const std::string filename_;
  rotatelog::Writer writer_;
};

}  // namespace logger
