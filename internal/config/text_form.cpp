// The general text rendering of configuration values and the whole-number
// parse that consumers apply to it.
#include <charconv>
#include <string>
#include <system_error>

#include "internal/config/config.h"

namespace config {
namespace {

// Shortest round-trip digits of `number`, plain when the decimal exponent
// lies in -4..5 and in exponent form (1e+06, 1.5e-05) otherwise.
std::string NumberText(double number) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::scientific);
  std::string scientific(buf, end);
  size_t e = scientific.find('e');
  int exponent = std::stoi(scientific.substr(e + 1));
  if (exponent < -4 || exponent >= 6) return scientific;

  std::string sign = scientific[0] == '-' ? "-" : "";
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  if (exponent < 0) return sign + "0." + std::string(-exponent - 1, '0') + digits;
  size_t whole = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= whole) return sign + digits + std::string(whole - digits.size(), '0');
  return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

// The text in double quotes with quotes, backslashes and control bytes escaped.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[(c >> 4) & 0xf];
      out += hex[c & 0xf];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool IsDecimal(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string TextForm(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      return "";
    case Value::value_t::string:
      return value.get<std::string>();
    case Value::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
      return NumberText(value.get<double>());
    default:
      return value.dump();
  }
}

std::string TextForm(const std::optional<Value>& value) { return value ? TextForm(*value) : ""; }

Result<int64_t> ParseWhole(std::string_view text) {
  std::string prefix = "strconv.Atoi: parsing " + Quoted(text) + ": ";
  if (!IsDecimal(text)) return Err(prefix + "invalid syntax");
  std::string_view digits = text[0] == '+' ? text.substr(1) : text;
  int64_t number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec == std::errc::result_out_of_range) return Err(prefix + "value out of range");
  return number;
}

std::string GetText(const ConfigInterface& config, const std::string& key) { return TextForm(config.Get(key)); }

}  // namespace config
