#pragma once
// The adapter through which the database layer reports every statement, and
// its own warnings and errors, to a structured logger.
#include <fmt/printf.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/logger/log.h"

namespace logger {

// Verbosity of the database layer.
inline constexpr int kSqlSilent = 1;
inline constexpr int kSqlError = 2;
inline constexpr int kSqlWarn = 3;
inline constexpr int kSqlInfo = 4;

// What a finished statement yields: its text with the arguments written in,
// and the number of rows the database layer reports.
struct Statement {
  std::string sql;
  int64_t rows = 0;
};

// The failure of a statement. `not_found` marks the database layer's
// condition of finding no row where one was asked for, which is logged like
// a success.
struct StatementError {
  std::string message;
  bool not_found = false;
};

// A printf-style format with the location of the code it is written for;
// the location defaults to the place of the call.
struct FormatAt {
  FormatAt(const char* format, Location where = Location::current()) : format(format), where(where) {}
  FormatAt(std::string_view format, Location where = Location::current()) : format(format), where(where) {}

  std::string_view format;
  Location where;
};

struct SqlTraceLogger {
  LogPtr BaseLogger;
  int LogLevel = kSqlInfo;
  std::chrono::nanoseconds SlowThreshold{0};  // 0: no slow-statement warning

  // Reports one executed statement that started at `begin`; `where` is the
  // service code that issued it. `fc` is called only when a line is written.
  void Trace(std::chrono::steady_clock::time_point begin, const std::function<Statement()>& fc,
             const std::optional<StatementError>& err, const Location& where = Location::current()) const;

  template <class... Args>
  void Warn(FormatAt msg, const Args&... args) const {
    if (LogLevel >= kSqlWarn) BaseLogger->Write(Level::Warn, Format(msg.format, args...), {}, msg.where);
  }

  template <class... Args>
  void Error(FormatAt msg, const Args&... args) const {
    if (LogLevel >= kSqlError) BaseLogger->Write(Level::Error, Format(msg.format, args...), {}, msg.where);
  }

 private:
  // %v (a value in its general form) becomes %s, which prints any argument
  // in its default form.
  static std::string PrintfFormat(std::string_view format);

  // A format the arguments do not fit is written as it stands.
  template <class... Args>
  static std::string Format(std::string_view format, const Args&... args) {
    try {
      return fmt::sprintf(PrintfFormat(format), args...);
    } catch (const fmt::format_error&) {
      return std::string(format);
    }
  }
};

}  // namespace logger
