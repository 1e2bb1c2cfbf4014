#include "internal/logger/tee_logger.h"

#include <chrono>

#include "internal/logger/line_format.h"

namespace logger {

bool DebugAndInfo(Level level) { return level <= Level::Info; }
bool WarnAndAbove(Level level) { return level >= Level::Warn; }
bool EveryLevel(Level) { return true; }

TeeLogger::TeeLogger(std::vector<Output> outputs) : outputs_(std::move(outputs)) {}

namespace {

// A line is formatted into a buffer of the writing thread that keeps its
// room from line to line, so that logging allocates nothing per line; a
// buffer that one very long line made large is given back.
constexpr size_t kKeptLineRoom = 64 * 1024;

}  // namespace

void TeeLogger::Write(Level level, std::string_view msg, const Fields& fields, const Location& where) {
  thread_local std::string line;
  std::string caller = CallerText(where);
  Entry entry{level, std::chrono::system_clock::now(), caller, msg, fields};
  for (const Output& output : outputs_) {
    if (!output.admits(level)) continue;
    line.clear();
    if (output.encoding == Encoding::Json) {
      AppendFileLine(line, entry);
    } else {
      AppendConsoleLine(line, entry);
    }
    output.sink->WriteLine(line);
  }
  if (line.capacity() > kKeptLineRoom) std::string().swap(line);
}

}  // namespace logger
