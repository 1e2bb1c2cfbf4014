#include "pkg/sql/timestamp_text.h"

#include <charconv>
#include <chrono>
#include <cstdio>

namespace sql {
namespace {

constexpr int64_t kMicrosPerSecond = 1'000'000;
constexpr int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Reads exactly `width` digits at `pos`.
bool Digits(std::string_view text, size_t& pos, size_t width, int& out) {
  if (pos + width > text.size()) return false;
  out = 0;
  for (size_t i = 0; i < width; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += width;
  return true;
}

bool Expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::string FormatTimestamp(const Timestamp& ts) {
  using namespace std::chrono;
  const int64_t days = FloorDiv(ts.micros, kMicrosPerDay);
  const int64_t in_day = ts.micros - days * kMicrosPerDay;
  const year_month_day date{sys_days{std::chrono::days{days}}};
  int y = static_cast<int>(date.year());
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
  using namespace std::chrono;
  bool bc = false;
  if (text.ends_with(" BC")) {
    bc = true;
    text.remove_suffix(3);
  }
  size_t pos = 0;
  size_t year_end = text.find('-');
  if (year_end == std::string_view::npos || year_end < 4) return std::nullopt;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!Digits(text, pos, year_end, y) || !Expect(text, pos, '-') || !Digits(text, pos, 2, mo) ||
      !Expect(text, pos, '-') || !Digits(text, pos, 2, d) || !Expect(text, pos, ' ') || !Digits(text, pos, 2, h) ||
      !Expect(text, pos, ':') || !Digits(text, pos, 2, mi) || !Expect(text, pos, ':') || !Digits(text, pos, 2, s)) {
    return std::nullopt;
  }
  int64_t fraction = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    int64_t scale = 100'000;
    size_t start = pos;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
      fraction += (text[pos] - '0') * scale;
      scale /= 10;
    }
    if (pos == start) return std::nullopt;
  }
  int offset = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int oh = 0, om = 0, os = 0;
    if (!Digits(text, pos, 2, oh)) return std::nullopt;
    if (Expect(text, pos, ':') && !Digits(text, pos, 2, om)) return std::nullopt;
    if (Expect(text, pos, ':') && !Digits(text, pos, 2, os)) return std::nullopt;
    offset = sign * (oh * 3600 + om * 60 + os);
  }
  if (pos != text.size()) return std::nullopt;
  const year_month_day date{year{bc ? 1 - y : y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!date.ok()) return std::nullopt;
  const int64_t days = sys_days{date}.time_since_epoch().count();
  return Timestamp{days * kMicrosPerDay + (h * 3600 + mi * 60 + s) * kMicrosPerSecond + fraction, offset};
}

}  // namespace sql
