#pragma once
// The two encodings of a log line: JSON for the log files, tab-separated
// text for the console.
#include <chrono>
#include <string>
#include <string_view>

#include "internal/logger/log.h"

namespace logger {

using TimePoint = std::chrono::system_clock::time_point;

struct Entry {
  Level level;
  TimePoint time;
  std::string_view caller;
  std::string_view message;
  const Fields& fields;
};

// "debug", "info", "warn", "error", "dpanic", "panic", "fatal".
std::string_view LevelName(Level level);
// Local time with milliseconds and zone: 2024-05-01T16:49:27.123+0700, or
// ...Z when the local zone is UTC.
std::string TimeText(TimePoint time);
// The last directory and the file name of the source, and the line:
// "logger/database.cpp:42".
std::string CallerText(const Location& where);

// {"level":"info","ts":"...","caller":"...","msg":"...",<fields>} and a newline.
std::string FileLine(const Entry& entry);
void AppendFileLine(std::string& out, const Entry& entry);
// time, LEVEL, caller, message and the fields as {"key": value, ...},
// separated by tabs, and a newline.
std::string ConsoleLine(const Entry& entry);
void AppendConsoleLine(std::string& out, const Entry& entry);

}  // namespace logger
