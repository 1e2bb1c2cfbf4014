// Number and boolean parsing for query parameters.
#include "pkg/binding/text_parse.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "pkg/json/utf8.h"

namespace binding::detail {
namespace {

// The text in double quotes with quotes, backslashes, control characters
// and bad UTF-8 escaped.
std::string Quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c >= 0x80) {
      // A valid sequence is copied whole. A bad one falls through and gives up just its first
      // byte, so decoding resumes at the next byte.
      const json::utf8::Rune rune = json::utf8::Decode(text, pos);
      if (rune.valid) {
        out.append(text.substr(pos, rune.size));
        pos += rune.size;
        continue;
      }
    }
    // Advances before the switch because its cases continue the outer loop directly.
    ++pos;
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    // Of the bytes from 0x80 up, only those of bad UTF-8 get here; 0xff becomes \xff, one hex
    // digit per half byte.
    if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

Error Failure(std::string_view function, std::string_view text, std::string_view reason) {
  return Err("strconv." + std::string(function) + ": parsing " + Quote(text) + ": " + std::string(reason));
}

constexpr std::string_view kSyntax = "invalid syntax";
constexpr std::string_view kRange = "value out of range";

// Decimal digits only, read into a uint64.
struct Digits {
  uint64_t value = 0;
  bool syntax_ok = false;
  bool overflow = false;
};

Digits ReadDigits(std::string_view digits) {
  Digits read;
  if (digits.empty()) return read;
  // Checked up front because from_chars would stop at the first other character and still report
  // success, reading "12x" as 12.
  for (char c : digits) {
    if (c < '0' || c > '9') return read;
  }
  read.syntax_ok = true;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), read.value);
  // On overflow from_chars leaves value at 0, so callers must test this flag as well as the value.
  read.overflow = result.ec == std::errc::result_out_of_range;
  return read;
}

}  // namespace

Result<int64_t> ParseInt(std::string_view text, int bits) {
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  const Digits read = ReadDigits(digits);
  if (!read.syntax_ok) return Failure("ParseInt", text, kSyntax);
  // With 8 bits the limit is 128: "-128" passes, while "128" exceeds 127 and is out of range.
  const uint64_t limit = uint64_t{1} << (bits - 1);  // |min|; max is limit - 1
  if (read.overflow || read.value > (negative ? limit : limit - 1)) return Failure("ParseInt", text, kRange);
  // Negates without forming 2^63, which int64_t cannot hold: for a magnitude of 128 this is -127 -
  // 1 = -128.
  if (negative && read.value != 0) return -static_cast<int64_t>(read.value - 1) - 1;
  return static_cast<int64_t>(read.value);
}

Result<uint64_t> ParseUint(std::string_view text, int bits) {
  // No sign is stripped, so "+5" and "-5" are both syntax errors.
  const Digits read = ReadDigits(text);
  if (!read.syntax_ok) return Failure("ParseUint", text, kSyntax);
  // 64 bits is a separate case because shifting a 64-bit value by 64 is undefined.
  const uint64_t max = bits == 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << bits) - 1;
  if (read.overflow || read.value > max) return Failure("ParseUint", text, kRange);
  return read.value;
}

Result<double> ParseFloat(std::string_view text, int bits) {
  std::string_view number = text;
  // from_chars accepts a leading minus but no plus. Once the plus is removed, "+-1" would parse as
  // -1, hence the second check.
  if (!number.empty() && number.front() == '+') {
    number.remove_prefix(1);
    if (!number.empty() && number.front() == '-') return Failure("ParseFloat", text, kSyntax);
  }
  double value = 0;
  std::errc error{};
  const char* end = nullptr;
  // Parsing straight into a float rounds once and applies the float's range: "1e39" is out of
  // range here but fine with 64 bits.
  if (bits == 32) {
    float narrow = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), narrow);
    error = result.ec;
    end = result.ptr;
    value = narrow;
  } else {
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    error = result.ec;
    end = result.ptr;
  }
  // Tested before the range error, so "1e999x" is a syntax error and "1e999" a range error.
  if (error == std::errc::invalid_argument || end != number.data() + number.size()) {
    return Failure("ParseFloat", text, kSyntax);
  }
  if (error == std::errc::result_out_of_range) return Failure("ParseFloat", text, kRange);
  return value;
}

// Matches whole spellings only, so "tRUE" and an empty text fail; the query decoder returns before
// this call when the text is empty.
Result<bool> ParseBool(std::string_view text) {
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == no) return false;
  }
  return Failure("ParseBool", text, kSyntax);
}

}  // namespace binding::detail
