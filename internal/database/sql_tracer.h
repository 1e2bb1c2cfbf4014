#pragma once
// Statement tracing of the PostgreSQL pools into the "DB" logger.
#include <chrono>
#include <memory>

#include "internal/logger/database.h"
#include "internal/logger/log.h"
#include "pkg/sql/tracer.h"

namespace database {

// Hands every statement of a pool to an SqlTraceLogger.
class SqlTracer : public sql::Tracer {
 public:
  explicit SqlTracer(logger::SqlTraceLogger trace) : trace_(std::move(trace)) {}
  void Trace(const sql::TraceEvent& event) override;

 private:
  logger::SqlTraceLogger trace_;
};

// The tracer the pools share: info level, statements slower than 5 seconds warned.
std::shared_ptr<sql::Tracer> NewSqlTracer(logger::LogPtr db_logger);

}  // namespace database
