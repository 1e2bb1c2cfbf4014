/*
 * Converts single column members between C++ types and SQL values, bound parameters and JSON
 * values, with one overload per member type. The optional templates in the header handle null
 * themselves and pass other values on to these overloads. Read and Decode report a wrong kind of
 * value as an error and leave `out` untouched in that case.
 */
#include "internal/domain/column_value.h"

#include <limits>
#include <string>
#include <variant>

#include "pkg/sql/timestamp_text.h"

namespace domain::column {
namespace {

// Indexed by the variant's active alternative, so the names must keep the order of the
// alternatives of sql::Value. A new alternative needs a name here, or the index runs past the
// array.
const char* KindOf(const sql::Value& value) {
  static const char* const kinds[] = {"NULL", "text", "integer", "number", "boolean", "timestamp", "json"};
  return kinds[value.index()];
}

Status CannotRead(const sql::Value& value, const char* type) {
  return Err(std::string("cannot read ") + KindOf(value) + " as " + type);
}

Status CannotDecode(const json::Value& value, const char* type) {
  return Err(std::string("cannot decode a JSON ") + value.type_name() + " as " + type);
}

bool IsNull(const sql::Value& value) { return std::holds_alternative<std::monostate>(value); }

}  // namespace

// NULL and empty text give the same result here; a member that must tell them apart has to be
// optional.
Status Read(const sql::Value& value, std::string& out) {
  if (IsNull(value)) {
    out.clear();
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    out = *text;
  } else {
    return CannotRead(value, "text");
  }
  return {};
}

Status Read(const sql::Value& value, int32_t& out) {
  if (IsNull(value)) {
    out = 0;
  } else if (const auto* number = std::get_if<int64_t>(&value)) {
    // Integers arrive as 64 bits, so the range is checked before the cast: 2147483648 is an error
    // instead of turning negative.
    if (*number < std::numeric_limits<int32_t>::min() || *number > std::numeric_limits<int32_t>::max())
      return Err("integer " + std::to_string(*number) + " does not fit 32 bits");
    out = static_cast<int32_t>(*number);
  } else {
    return CannotRead(value, "integer");
  }
  return {};
}

Status Read(const sql::Value& value, float& out) {
  if (IsNull(value)) {
    out = 0;
  } else if (const auto* number = std::get_if<double>(&value)) {
    out = static_cast<float>(*number);
  } else if (const auto* integer = std::get_if<int64_t>(&value)) {
    // A whole number is accepted for a real member. A float holds integers exactly only up to
    // 16777216, so 16777217 is rounded to that.
    out = static_cast<float>(*integer);
  } else {
    return CannotRead(value, "real");
  }
  return {};
}

Status Read(const sql::Value& value, bool& out) {
  if (IsNull(value)) {
    out = false;
  } else if (const auto* flag = std::get_if<bool>(&value)) {
    out = *flag;
  } else {
    return CannotRead(value, "boolean");
  }
  return {};
}

Status Read(const sql::Value& value, sql::Timestamp& out) {
  if (IsNull(value)) {
    out = {};
  } else if (const auto* time = std::get_if<sql::Timestamp>(&value)) {
    out = *time;
  } else {
    return CannotRead(value, "timestamp");
  }
  return {};
}

Status Read(const sql::Value& value, sql::JsonText& out) {
  if (IsNull(value)) {
    out = {};
  } else if (const auto* document = std::get_if<sql::JsonText>(&value)) {
    out = *document;
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    // Plain text is taken as the document without checking that it is JSON.
    out.text = *text;
  } else {
    return CannotRead(value, "json");
  }
  return {};
}

sql::Param Bind(const std::string& value) { return sql::Param(value); }
// Widened to int64_t, the integer type that sql::Value holds.
sql::Param Bind(int32_t value) { return sql::Param(static_cast<int64_t>(value)); }
// The shortest decimal of the float, so that 1.1 is written as 1.1.
sql::Param Bind(float value) { return sql::Param(json::Float32AsDouble(value)); }
sql::Param Bind(bool value) { return sql::Param(value); }
sql::Param Bind(const sql::Timestamp& value) { return sql::Param(value); }
sql::Param Bind(const sql::JsonText& value) { return sql::Param(sql::Value(value)); }

json::Value Encode(const std::string& value) { return value; }
json::Value Encode(int32_t value) { return value; }
// A plain cast of 1.1f to double would be written as 1.100000023841858.
json::Value Encode(float value) { return json::Float32AsDouble(value); }
json::Value Encode(bool value) { return value; }
json::Value Encode(const sql::Timestamp& value) { return json::FormatRFC3339(value.micros, value.offset_seconds); }
json::Value Encode(const sql::JsonText& value) { return value.text; }

// Null keeps the present value of `out`, whereas Read resets it on NULL. The same holds for the
// other Decode overloads here.
Status Decode(const json::Value& value, std::string& out) {
  if (value.is_null()) return {};
  if (!value.is_string()) return CannotDecode(value, "text");
  out = value.get<std::string>();
  return {};
}

Status Decode(const json::Value& value, int32_t& out) {
  if (value.is_null()) return {};
  // A number with a fraction is refused, not cut.
  if (!value.is_number_integer()) return CannotDecode(value, "integer");
  // Unsigned values are compared as uint64_t, because 18446744073709551615 read as int64_t would
  // become -1 and pass the range check.
  const bool fits = value.is_number_unsigned()
                        ? value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                        : value.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                              value.get<int64_t>() <= std::numeric_limits<int32_t>::max();
  if (!fits) return Err("JSON number " + value.dump() + " does not fit a 32-bit integer");
  out = value.get<int32_t>();
  return {};
}

Status Decode(const json::Value& value, float& out) {
  if (value.is_null()) return {};
  if (!value.is_number()) return CannotDecode(value, "real");
  // Integers are accepted too, and the value is narrowed to the nearest float.
  out = value.get<float>();
  return {};
}

Status Decode(const json::Value& value, bool& out) {
  if (value.is_null()) return {};
  if (!value.is_boolean()) return CannotDecode(value, "boolean");
  out = value.get<bool>();
  return {};
}

Status Decode(const json::Value& value, sql::Timestamp& out) {
  if (value.is_null()) return {};
  if (!value.is_string()) return CannotDecode(value, "timestamp");
  Result<sql::Timestamp> parsed = sql::ParseRFC3339(value.get_ref<const std::string&>());
  // Returns the parser's own error before `out` is assigned, so a malformed text leaves the old
  // timestamp in place.
  if (!parsed) return parsed.error();
  out = parsed.value();
  return {};
}

Status Decode(const json::Value& value, sql::JsonText& out) {
  if (value.is_null()) return {};
  if (!value.is_string()) return CannotDecode(value, "json text");
  // The string's content is stored as it is, without being parsed as JSON.
  out.text = value.get<std::string>();
  return {};
}

}  // namespace domain::column
