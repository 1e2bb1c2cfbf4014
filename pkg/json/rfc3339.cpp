// RFC 3339 text of a wall-clock time with its zone offset.
#include <cstdlib>
#include <string>

#include "pkg/json/json.h"

namespace json {
namespace {

constexpr int64_t kMicrosPerSecond = 1'000'000;
constexpr int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

// Month and day count from 1; the year may be zero or negative.
struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

// Proleptic Gregorian date of a day count since 1970-01-01.
CivilDate DateFromDays(int64_t days) {
  // Moves day zero from 1970-01-01 to 0000-03-01. With years starting in March, a leap day is the
  // last day of its year and shifts no other month.
  days += 719468;
  // An era is 400 years, or 146097 days. Subtracting 146096 first makes the division round down
  // for negative counts, so day_of_era stays within 0 to 146096.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days before dividing by 365. For 2000-02-29, day_of_era is 146096 and the
  // result is (146096 - 100 + 4 - 1) / 365 = 399.
  const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months from March on repeat a 153-day pattern every five months. Day 365 of the year gives
  // 1827 / 153 = 11, which is February, and the next line gives 365 - 337 + 1 = 29.
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February close a March-based year, so they belong to the following calendar year:
  // 399 + 4 * 400 + 1 = 2000.
  const int64_t year = static_cast<int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// Decimal digits of a non-negative number, left-padded with zeros to `width`.
void AppendPadded(std::string& out, uint64_t number, int width) {
  char buffer[24];
  char* start = buffer + sizeof buffer;
  // Runs at least once, so that zero still yields a digit.
  do {
    *--start = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (buffer + sizeof buffer - start < width) *--start = '0';
  out.append(start, buffer + sizeof buffer);
}

}  // namespace

std::string FormatRFC3339(int64_t wall_micros, int offset_seconds) {
  int64_t days = wall_micros / kMicrosPerDay;
  int64_t of_day = wall_micros % kMicrosPerDay;
  // Division truncates towards zero, so times before 1970 leave a negative rest. For -1 the rest
  // becomes the last microsecond of the day and the day becomes -1.
  if (of_day < 0) {
    of_day += kMicrosPerDay;
    --days;
  }
  const CivilDate date = DateFromDays(days);
  const auto seconds = static_cast<uint64_t>(of_day / kMicrosPerSecond);
  auto fraction = static_cast<uint64_t>(of_day % kMicrosPerSecond);

  std::string out;
  out.reserve(32);
  if (date.year < 0) out += '-';
  AppendPadded(out, static_cast<uint64_t>(std::llabs(date.year)), 4);
  out += '-';
  AppendPadded(out, date.month, 2);
  out += '-';
  AppendPadded(out, date.day, 2);
  out += 'T';
  AppendPadded(out, seconds / 3600, 2);
  out += ':';
  AppendPadded(out, seconds / 60 % 60, 2);
  out += ':';
  AppendPadded(out, seconds % 60, 2);
  if (fraction != 0) {
    int digits = 6;
    // Dropping a zero also narrows the width, which keeps the leading zeros right: 500
    // microseconds become 5 with width 4, written ".0005".
    while (fraction % 10 == 0) {
      fraction /= 10;
      --digits;
    }
    out += '.';
    AppendPadded(out, fraction, digits);
  }
  if (offset_seconds == 0) {
    out += 'Z';
  } else {
    // The sign is written separately, so the split works on a positive count: -19800 seconds are
    // 330 minutes, or 05:30.
    const auto minutes = static_cast<uint64_t>(std::abs(offset_seconds) / 60);
    out += offset_seconds < 0 ? '-' : '+';
    AppendPadded(out, minutes / 60, 2);
    out += ':';
    AppendPadded(out, minutes % 60, 2);
  }
  return out;
}

}  // namespace json
