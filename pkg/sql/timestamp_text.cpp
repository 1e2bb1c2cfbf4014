/*
 * Converts between Timestamp and two text forms: a space-separated one with an optional BC suffix,
 * and RFC 3339. The microseconds count wall-clock time from 1970-01-01, and the zone offset is
 * kept beside them without being applied: 12:00 at +02:00 stays 12:00 with an offset of 7200. Both
 * parsers walk the text with one `pos` that the small readers advance, and succeed only if it ends
 * up past the last character.
 */
#include "pkg/sql/timestamp_text.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace sql {
namespace {

constexpr int64_t kMicrosPerSecond = 1'000'000;
constexpr int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

// Rounds toward negative infinity, where plain division rounds toward zero. One microsecond before
// 1970 must fall on day -1, not day 0, so that the time within the day comes out as
// 23:59:59.999999 and not negative.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Reads exactly `width` digits at `pos` and moves past them.
bool Digits(std::string_view text, size_t& pos, size_t width, int& out) {
  if (pos + width > text.size()) return false;
  out = 0;
  for (size_t i = 0; i < width; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += width;
  return true;
}

// Leaves `pos` alone on a mismatch, which lets callers try another character or treat the part as
// optional.
bool Expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

bool ExpectEither(std::string_view text, size_t& pos, char a, char b) {
  return Expect(text, pos, a) || Expect(text, pos, b);
}

// The wall-clock fields both text forms share.
struct Clock {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int64_t fraction_micros = 0;
};

// "<year>-MM-DD<separator>HH:MM:SS" with a year of `year_width` digits; the
// separator is either of two characters.
bool ReadClock(std::string_view text, size_t& pos, size_t year_width, char sep, char alt_sep, Clock& out) {
  return Digits(text, pos, year_width, out.year) && Expect(text, pos, '-') && Digits(text, pos, 2, out.month) &&
         Expect(text, pos, '-') && Digits(text, pos, 2, out.day) && ExpectEither(text, pos, sep, alt_sep) &&
         Digits(text, pos, 2, out.hour) && Expect(text, pos, ':') && Digits(text, pos, 2, out.minute) &&
         Expect(text, pos, ':') && Digits(text, pos, 2, out.second);
}

// An optional ".digits" fraction, cut off after microseconds; false for a
// point without digits.
bool ReadFraction(std::string_view text, size_t& pos, int64_t& micros) {
  micros = 0;
  if (pos >= text.size() || text[pos] != '.') return true;
  const size_t start = ++pos;
  int64_t scale = 100'000;
  // The scale drops to 0 after six digits, so further digits are consumed but add nothing: ".5"
  // gives 500000 and ".1234567" gives 123456.
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, scale /= 10) {
    micros += (text[pos] - '0') * scale;
  }
  return pos != start;
}

// Days since 1970-01-01 of a valid proleptic Gregorian date.
std::optional<int64_t> DaysOf(int year, int month, int day) {
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // Refuses dates such as February 30, which the conversion to sys_days would otherwise carry over
  // into March.
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days{date}.time_since_epoch().count();
}

int64_t MicrosOf(int64_t days, const Clock& c) {
  return days * kMicrosPerDay + (c.hour * 3600 + c.minute * 60 + c.second) * kMicrosPerSecond + c.fraction_micros;
}

}  // namespace

std::string FormatTimestamp(const Timestamp& ts) {
  using namespace std::chrono;
  const int64_t days = FloorDiv(ts.micros, kMicrosPerDay);
  const int64_t in_day = ts.micros - days * kMicrosPerDay;
  const year_month_day date{sys_days{std::chrono::days{days}}};
  int y = static_cast<int>(date.year());
  // The calendar has a year 0 and the text does not: year 0 prints as 1 BC and year -43 as 44 BC.
  // ParseTimestamp reverses this with the same 1 - y.
  const bool bc = y <= 0;
  if (bc) y = 1 - y;
  const int64_t secs = in_day / kMicrosPerSecond;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d.%06d%s", y, static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                static_cast<int>(secs % 60), static_cast<int>(in_day % kMicrosPerSecond), bc ? " BC" : "");
  return buf;
}

std::optional<Timestamp> ParseTimestamp(std::string_view text) {
  bool bc = false;
  if (text.ends_with(" BC")) {
    bc = true;
    text.remove_suffix(3);
  }
  // The year may have more than four digits, so its width is taken from the first dash. Text
  // without a dash, or with one at the front, is refused here.
  const size_t year_end = text.find('-');
  if (year_end == std::string_view::npos || year_end < 4) return std::nullopt;
  size_t pos = 0;
  Clock clock;
  if (!ReadClock(text, pos, year_end, ' ', ' ', clock) || !ReadFraction(text, pos, clock.fraction_micros)) {
    return std::nullopt;
  }
  int offset = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int oh = 0, om = 0, os = 0;
    if (!Digits(text, pos, 2, oh)) return std::nullopt;
    // Minutes and seconds are optional: "+05" and "+05:30" both pass, and "+05:53:28" gives 21208
    // seconds. A colon with no two digits after it fails.
    if (Expect(text, pos, ':') && !Digits(text, pos, 2, om)) return std::nullopt;
    if (Expect(text, pos, ':') && !Digits(text, pos, 2, os)) return std::nullopt;
    offset = sign * (oh * 3600 + om * 60 + os);
  }
  if (pos != text.size()) return std::nullopt;
  const auto days = DaysOf(bc ? 1 - clock.year : clock.year, clock.month, clock.day);
  if (!days) return std::nullopt;
  return Timestamp{MicrosOf(*days, clock), offset};
}

std::string FormatZonedText(const Timestamp& ts) {
  std::string text = FormatTimestamp(ts);
  const size_t point = text.find('.');
  // FormatTimestamp writes six fraction digits, so point + 6 is the last of them. Trailing zeros
  // are cut: ".120000" becomes ".12", and for ".000000" the search stops at the point itself,
  // which is then dropped too.
  size_t end = text.find_last_not_of('0', point + 6) + 1;
  if (end == point + 1) end = point;
  std::string zoned = text.substr(0, end);
  const int offset_minutes = std::abs(ts.offset_seconds) / 60;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", ts.offset_seconds < 0 ? '-' : '+', offset_minutes / 60,
                offset_minutes % 60);
  // What follows the six digits is either empty or " BC", and it has to come after the zone, where
  // ParseTimestamp looks for it.
  return zoned + zone + text.substr(point + 7);
}

Result<Timestamp> ParseRFC3339(std::string_view text) {
  const auto fail = [&](const char* why) {
    return Err("parsing time \"" + std::string(text) + "\" as RFC 3339: " + why);
  };
  size_t pos = 0;
  Clock clock;
  if (!ReadClock(text, pos, 4, 'T', 't', clock)) return fail("expected YYYY-MM-DDTHH:MM:SS");
  const auto days = DaysOf(clock.year, clock.month, clock.day);
  if (!days) return fail("day out of range");
  // Digits only guarantees two digits, so values up to 99 get this far. Hour 24 and a leap second
  // of 60 are refused.
  if (clock.hour > 23 || clock.minute > 59 || clock.second > 59) return fail("time out of range");
  if (!ReadFraction(text, pos, clock.fraction_micros)) return fail("expected digits after the decimal point");

  int offset_seconds = 0;
  if (!ExpectEither(text, pos, 'Z', 'z')) {
    if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return fail("expected Z or a zone offset");
    const int sign = text[pos++] == '-' ? -1 : 1;
    int hours = 0, minutes = 0;
    if (!Digits(text, pos, 2, hours) || !Expect(text, pos, ':') || !Digits(text, pos, 2, minutes)) {
      return fail("expected a zone offset +hh:mm");
    }
    if (hours > 23 || minutes > 59) return fail("zone offset out of range");
    offset_seconds = sign * (hours * 3600 + minutes * 60);
  }
  if (pos != text.size()) return fail("extra text after the zone");
  return Timestamp{MicrosOf(*days, clock), offset_seconds};
}

}  // namespace sql
