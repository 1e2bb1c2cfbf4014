/*
 * Builds the current local time for job records and converts times to and from text, leaving the
 * text rules to the JSON and SQL helpers.
 */
#include "pkg/jobqueue/time_text.h"

#include <ctime>

#include "pkg/json/json.h"
#include "pkg/sql/timestamp_text.h"
#include "pkg/wallclock/wallclock.h"

namespace jobqueue {
namespace {

constexpr int64_t kMicrosPerSecond = 1'000'000;

}  // namespace

Time Now() {
  const std::time_t now = std::time(nullptr);
  const long offset = wallclock::OffsetAt(now);
  // The offset is added before scaling: at +07:00 the wall clock is 25200 seconds ahead of UTC.
  return Time{(static_cast<int64_t>(now) + offset) * kMicrosPerSecond, static_cast<int>(offset)};
}

std::string FormatTime(const Time& time) { return json::FormatRFC3339(time.wall_micros, time.offset_seconds); }

std::optional<Time> ParseTime(std::string_view text) {
  auto parsed = sql::ParseRFC3339(text);
  if (!parsed) return std::nullopt;
  return Time{parsed->micros, parsed->offset_seconds};
}

}  // namespace jobqueue
