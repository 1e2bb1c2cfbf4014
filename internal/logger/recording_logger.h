#pragma once
// A structured logger that keeps what it is given, for tests.
#include <mutex>
#include <string>
#include <vector>

#include "internal/logger/log.h"

namespace logger {

struct Record {
  Level level;
  std::string message;
  Fields fields;
  unsigned line;
};

class RecordingLogger : public StructuredLogger {
 public:
  void Write(Level level, std::string_view msg, const Fields& fields, const Location& where) override {
    std::lock_guard guard(lock_);
    records_.push_back({level, std::string(msg), fields, where.line()});
  }
  std::vector<Record> Records() {
    std::lock_guard guard(lock_);
    return records_;
  }

 private:
  std::mutex lock_;
  std::vector<Record> records_;
};

}  // namespace logger
