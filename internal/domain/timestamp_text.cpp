/*
 * Turns RFC 3339 text into a wall-clock microsecond count and a zone offset. ParseRFC3339 moves
 * through the text once, from the fixed 19-character date and time to an optional fraction and a
 * required zone, and returns an error at the first part that does not fit. The offset is stored
 * beside the count and never subtracted from it.
 */
#include "internal/domain/timestamp_text.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace domain {
namespace {

// Reads `width` decimal digits at `pos`; false when any is not a digit.
bool Digits(std::string_view text, size_t pos, size_t width, int& out) {
  // Refuses a read past the end, so callers may ask before checking the length.
  if (pos + width > text.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

Result<sql::Timestamp> ParseRFC3339(std::string_view text) {
  const auto fail = [&](const char* why) {
    return Err("parsing time \"" + std::string(text) + "\" as RFC 3339: " + why);
  };
  int year, month, day, hour, minute, second;
  // The length test comes before the direct indexing, which reaches up to text[16].
  if (!Digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !Digits(text, 5, 2, month) || text[7] != '-' ||
      !Digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') || !Digits(text, 11, 2, hour) ||
      text[13] != ':' || !Digits(text, 14, 2, minute) || text[16] != ':' || !Digits(text, 17, 2, second))
    return fail("expected YYYY-MM-DDTHH:MM:SS");
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // Checks the day against its month and year: 2023-02-29 and month 13 both fail here.
  if (!date.ok()) return fail("day out of range");
  // Second 60 is refused, so leap seconds do not parse.
  if (hour > 23 || minute > 59 || second > 59) return fail("time out of range");

  size_t pos = 19;
  int64_t fraction_micros = 0;
  if (pos < text.size() && text[pos] == '.') {
    const size_t start = ++pos;
    // The first digit counts 100000 microseconds and each next one a tenth of that: .1234 gives
    // 100000 + 20000 + 3000 + 400 = 123400. After six digits the scale is 0, so later digits add
    // nothing.
    int64_t scale = 100'000;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, scale /= 10)
      fraction_micros += (text[pos] - '0') * scale;
    if (pos == start) return fail("expected digits after the decimal point");
  }

  int offset_seconds = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int offset_hours, offset_minutes;
    if (!Digits(text, pos + 1, 2, offset_hours) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !Digits(text, pos + 4, 2, offset_minutes))
      return fail("expected a zone offset +hh:mm");
    if (offset_hours > 23 || offset_minutes > 59) return fail("zone offset out of range");
    // For -03:30 this is -(3 * 3600 + 30 * 60) = -12600.
    offset_seconds = (text[pos] == '-' ? -1 : 1) * (offset_hours * 3600 + offset_minutes * 60);
    pos += 6;
  } else {
    return fail("expected Z or a zone offset");
  }
  if (pos != text.size()) return fail("extra text after the zone");

  // Days before 1970 are negative: 1969-12-31T23:59:59.5Z has day -1 and second -1, giving
  // -1000000 + 500000 = -500000 microseconds.
  const int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  const int64_t seconds = days * 86'400 + hour * 3600 + minute * 60 + second;
  return sql::Timestamp{seconds * 1'000'000 + fraction_micros, offset_seconds};
}

}  // namespace domain
