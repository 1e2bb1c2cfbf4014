#pragma once
// The hook through which every executed statement is reported.
#include <chrono>
#include <cstdint>
#include <source_location>
#include <string_view>

namespace sql {

// One executed statement as the pool saw it.
struct TraceEvent {
  std::string_view sql;                         // final text, values written in
  std::chrono::steady_clock::time_point begin;  // when the pool started on it (taking a connection)
  std::chrono::nanoseconds elapsed;             // from `begin` to reading the result
  int64_t rows = 0;                             // rows returned, or rows affected by a write
  std::string_view error;                       // the failure text; empty on success
  bool not_found = false;                       // a first-row read that found no row ("record not found")
  std::source_location where;                   // the service code that issued the statement
};

class Tracer {
 public:
  virtual ~Tracer() = default;
  virtual void Trace(const TraceEvent& event) = 0;
};

}  // namespace sql
