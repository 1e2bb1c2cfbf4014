/*
 * Renders a log entry as one line in two forms: a JSON object for files, and tab-separated text
 * with a trailing JSON-like group of fields for the console. Both take the time from TimeText and
 * the level from LevelName, and send the fields through AppendFields, where Style decides spacing
 * and how durations look. The Append functions add to the caller's string without clearing it, and
 * FileLine and ConsoleLine wrap them for callers wanting a new string.
 */
#include "internal/logger/line_format.h"

#include "pkg/wallclock/wallclock.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "internal/logger/human_duration.h"
#include "pkg/json/json.h"

namespace logger {
namespace {

enum class Style { File, Console };

// Shortest decimal without exponent; NaN and infinities as JSON text.
void AppendNumber(std::string& out, double value) {
  if (std::isnan(value)) {
    // JSON has no number for NaN or infinity, so these are written as quoted strings to keep the
    // line parseable.
    out += "\"NaN\"";
  } else if (std::isinf(value)) {
    out += value > 0 ? "\"+Inf\"" : "\"-Inf\"";
  } else {
    // Fixed notation needs over 300 characters for the largest and smallest doubles; 512 holds
    // them all, so the conversion cannot run out of room.
    char buffer[512];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    out.append(buffer, end);
  }
}

void AppendValue(std::string& out, const Field::Value& value, Style style) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          json::AppendQuoted(out, v);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          out += std::to_string(v);
        } else if constexpr (std::is_same_v<T, double>) {
          AppendNumber(out, v);
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if (style == Style::File) {
          AppendNumber(out, std::chrono::duration<double>(v).count());
        } else {
          json::AppendQuoted(out, HumanDuration(v));
        }
      },
      value);
}

// Appends `"key":value` for each field, each preceded by `lead`.
void AppendFields(std::string& out, const Fields& fields, Style style, std::string_view first_lead,
                  std::string_view lead) {
  std::string_view colon = style == Style::File ? ":" : ": ";
  for (size_t i = 0; i < fields.size(); ++i) {
    // The first field has its own lead because the console form opens its brace there.
    out += i == 0 ? first_lead : lead;
    json::AppendQuoted(out, fields[i].key);
    out += colon;
    AppendValue(out, fields[i].value, style);
  }
}

std::string Capitals(std::string_view name) {
  std::string text(name);
  // Plain arithmetic that works for the letters a to z alone, which is all that LevelName returns.
  for (char& c : text) c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::Debug:
      return "debug";
    case Level::Info:
      return "info";
    case Level::Warn:
      return "warn";
    case Level::Error:
      return "error";
    case Level::DPanic:
      return "dpanic";
    case Level::Panic:
      return "panic";
    case Level::Fatal:
      return "fatal";
  }
  // Reached when a number outside the enumeration was cast to Level.
  return "unknown";
}

namespace {

// Writes `value` as exactly `width` decimal digits ending just before `end`.
char* PutDigits(char* end, long value, int width) {
  for (int i = 0; i < width; ++i) {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return end;
}

}  // namespace

// Every log line starts with this text, so it is written digit by digit
// rather than through printf.
std::string TimeText(TimePoint time) {
  // Rounding down rather than towards zero keeps the milliseconds within 0 to 999 before 1970 too:
  // -1 ms becomes second -1 and 999 ms.
  auto millis = std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
  auto seconds = static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count());
  const wallclock::Civil local = wallclock::At(seconds);

  // "YYYY-MM-DDTHH:MM:SS.mmm" then "Z" or "+HHMM".
  char text[32] = "0000-00-00T00:00:00.000+0000";
  // Each call passes the position just after its field, since PutDigits fills backwards; the
  // separators of the template stay untouched.
  PutDigits(text + 4, local.year, 4);
  PutDigits(text + 7, local.month, 2);
  PutDigits(text + 10, local.day, 2);
  PutDigits(text + 13, local.hour, 2);
  PutDigits(text + 16, local.minute, 2);
  PutDigits(text + 19, local.second, 2);
  PutDigits(text + 23, static_cast<long>(millis - static_cast<int64_t>(seconds) * 1000), 3);
  long offset = local.offset;
  if (offset == 0) {
    // The Z replaces the sign, and the length of 24 cuts off the template's offset digits.
    text[23] = 'Z';
    return std::string(text, 24);
  }
  text[23] = offset < 0 ? '-' : '+';
  offset = offset < 0 ? -offset : offset;
  // The sign is already written, so the offset is split as a positive number: 19800 seconds give
  // 05 and 30, hence "+0530".
  PutDigits(text + 26, offset / 3600, 2);
  PutDigits(text + 28, offset % 3600 / 60, 2);
  return std::string(text, 28);
}

std::string CallerText(const Location& where) {
  std::string_view path = where.file_name();
  size_t last = path.rfind('/');
  // Keeps the last directory and the file name, so "/src/internal/logger/log.cpp" becomes
  // "logger/log.cpp". A path with fewer than two slashes stays whole, and a slash at position 0 is
  // excluded because the search below starts one before it.
  if (last != std::string_view::npos && last > 0) {
    size_t before = path.rfind('/', last - 1);
    if (before != std::string_view::npos) path.remove_prefix(before + 1);
  }
  return std::string(path) + ":" + std::to_string(where.line());
}

void AppendFileLine(std::string& out, const Entry& entry) {
  out += "{\"level\":";
  json::AppendQuoted(out, LevelName(entry.level));
  out += ",\"ts\":";
  json::AppendQuoted(out, TimeText(entry.time));
  out += ",\"caller\":";
  json::AppendQuoted(out, entry.caller);
  out += ",\"msg\":";
  json::AppendQuoted(out, entry.message);
  // Both leads are commas, as the fields always follow "msg" in the same object.
  AppendFields(out, entry.fields, Style::File, ",", ",");
  out += "}\n";
}

void AppendConsoleLine(std::string& out, const Entry& entry) {
  out += TimeText(entry.time);
  out += '\t';
  out += Capitals(LevelName(entry.level));
  out += '\t';
  out += entry.caller;
  out += '\t';
  out += entry.message;
  // Without fields neither brace is written: the opening one is part of the first lead, so the
  // closing one must depend on the same condition.
  if (!entry.fields.empty()) {
    AppendFields(out, entry.fields, Style::Console, "\t{", ", ");
    out += '}';
  }
  out += '\n';
}

std::string FileLine(const Entry& entry) {
  std::string out;
  AppendFileLine(out, entry);
  return out;
}

std::string ConsoleLine(const Entry& entry) {
  std::string out;
  AppendConsoleLine(out, entry);
  return out;
}

}  // namespace logger
