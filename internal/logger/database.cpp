/*
 * Decides whether a finished SQL statement deserves a log line, and at which level. Trace returns
 * early when the verbosity is too low, then ranks failure above slowness above plain execution,
 * and calls `fc` for the statement text only once a line is certain.
 */
#include "internal/logger/database.h"

#include "internal/logger/line_format.h"

namespace logger {
namespace {

constexpr const char* kQueryError = "[sql] query error";
constexpr const char* kSlowQuery = "[sql] slow query warning";
constexpr const char* kQueryExecution = "[sql] query execution";

}  // namespace

std::string SqlTraceLogger::PrintfFormat(std::string_view format) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    out += format[i];
    // The character after a percent sign is consumed with it, so "%%v" keeps its literal v while
    // "%v" becomes "%s". A lone percent sign at the end is kept.
    if (format[i] != '%' || i + 1 == format.size()) continue;
    char next = format[++i];
    out += next == 'v' ? 's' : next;
  }
  return out;
}

void SqlTraceLogger::Trace(std::chrono::steady_clock::time_point begin, const std::function<Statement()>& fc,
                           const std::optional<StatementError>& err, const Location& where) const {
  if (LogLevel < kSqlError) return;
  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin);
  // Finding no row does not count as failure, but such a statement can still be reported as slow.
  bool failed = err && !err->not_found;
  bool slow = SlowThreshold.count() != 0 && elapsed > SlowThreshold && LogLevel >= kSqlWarn;
  if (!failed && !slow && LogLevel < kSqlInfo) return;

  Statement statement = fc();
  Fields fields{
      String("line", CallerText(where)),
      Duration("elapsed", elapsed),
      Int("rows", statement.rows),
      String("sql", std::move(statement.sql)),
  };
  if (failed) {
    fields.push_back(ErrorText("error", err->message));
    BaseLogger->Write(Level::Error, kQueryError, fields, where);
  } else if (slow) {
    BaseLogger->Write(Level::Warn, kSlowQuery, fields, where);
  } else {
    BaseLogger->Write(Level::Info, kQueryExecution, fields, where);
  }
}

}  // namespace logger
