#pragma once
// A structured logger that writes each line to every output whose level
// filter admits it, each output with its own encoding.
#include <functional>
#include <memory>
#include <vector>

#include "internal/logger/line_sink.h"
#include "internal/logger/log.h"

namespace logger {

enum class Encoding { Json, Console };

struct Output {
  std::function<bool(Level)> admits;
  Encoding encoding;
  std::shared_ptr<LineSink> sink;
};

bool DebugAndInfo(Level level);
bool WarnAndAbove(Level level);
bool EveryLevel(Level level);

class TeeLogger : public StructuredLogger {
 public:
  explicit TeeLogger(std::vector<Output> outputs);
  void Write(Level level, std::string_view msg, const Fields& fields, const Location& where) override;

 private:
  std::vector<Output> outputs_;
};

}  // namespace logger
