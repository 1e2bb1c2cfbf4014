/*
 * Finds result columns by linear search, with one shared NULL for a miss, and reads the clock as
 * local wall time by adding the zone offset.
 */
#include "pkg/sql/value.h"

#include "pkg/wallclock/wallclock.h"

#include <sys/time.h>

#include <ctime>

namespace sql {

const Value& Row::operator[](std::string_view column) const {
  static const Value kNull{};
  // Stops at the shorter list, so a name without a value reads as NULL.
  for (size_t i = 0; i < columns.size() && i < values.size(); ++i) {
    if (columns[i] == column) return values[i];
  }
  return kNull;
}

Timestamp Now() {
  timeval now{};
  gettimeofday(&now, nullptr);
  const int64_t offset = wallclock::OffsetAt(now.tv_sec);
  return Timestamp{(static_cast<int64_t>(now.tv_sec) + offset) * 1'000'000 + now.tv_usec, static_cast<int>(offset)};
}

}  // namespace sql
