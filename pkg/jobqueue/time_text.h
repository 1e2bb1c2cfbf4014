#pragma once
// The times of a job record: RFC 3339 text with whole seconds and the local
// zone offset ("Z" in UTC), and its parse back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace jobqueue {

// A wall-clock instant as written: microseconds since 1970-01-01T00:00:00 in
// the zone of `offset_seconds`. The zero value is 0001-01-01T00:00:00Z.
struct Time {
  int64_t wall_micros = kZeroWall;
  int offset_seconds = 0;
  bool operator==(const Time&) const = default;

  static constexpr int64_t kZeroWall = -719162LL * 86400 * 1000000;
};

// The current local time, whole seconds.
Time Now();
std::string FormatTime(const Time& time);
// "2025-01-31T10:20:30+07:00" and the like (fractional seconds allowed);
// nothing when the text is not RFC 3339.
std::optional<Time> ParseTime(std::string_view text);

}  // namespace jobqueue
