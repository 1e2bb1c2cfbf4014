/*
 * Adapts statement events of the SQL pools to the logger's SqlTraceLogger, turning the event's
 * error fields into one optional error.
 */
#include "internal/database/sql_tracer.h"

#include <optional>
#include <string>

namespace database {

void SqlTracer::Trace(const sql::TraceEvent& event) {
  std::optional<logger::StatementError> error;
  if (!event.error.empty() || event.not_found) error = logger::StatementError{std::string(event.error), event.not_found};
  // The SQL text is copied only if the logger calls this lambda, which must not outlive `event`.
  trace_.Trace(
      event.begin, [&event] { return logger::Statement{std::string(event.sql), event.rows}; }, error, event.where);
}

std::shared_ptr<sql::Tracer> NewSqlTracer(logger::LogPtr db_logger) {
  using namespace std::chrono_literals;
  return std::make_shared<SqlTracer>(logger::SqlTraceLogger{std::move(db_logger), logger::kSqlInfo, 5s});
}

}  // namespace database
