#include "internal/logger/tee_logger.h"

#include <chrono>

#include "internal/logger/line_format.h"

namespace logger {

bool DebugAndInfo(Level level) { return level <= Level::Info; }
bool WarnAndAbove(Level level) { return level >= Level::Warn; }
bool EveryLevel(Level) { return true; }

TeeLogger::TeeLogger(std::vector<Output> outputs) : outputs_(std::move(outputs)) {}

void TeeLogger::Write(Level level, std::string_view msg, const Fields& fields, const Location& where) {
  std::string caller = CallerText(where);
  Entry entry{level, std::chrono::system_clock::now(), caller, msg, fields};
  for (const Output& output : outputs_) {
    if (!output.admits(level)) continue;
    output.sink->WriteLine(output.encoding == Encoding::Json ? FileLine(entry) : ConsoleLine(entry));
  }
}

}  // namespace logger
