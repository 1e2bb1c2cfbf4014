#pragma once
// Conversions of one column member between its C++ type and the SQL value,
// the bound parameter and the JSON value. The member types of the row types are
// std::string, int32_t, float, bool, sql::Timestamp and sql::JsonText, each
// also as std::optional for a nullable column.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "pkg/json/json.h"
#include "pkg/result/result.h"
#include "pkg/sql/value.h"

namespace domain::column {

// From a result value. NULL gives the empty value (an absent optional).
Status Read(const sql::Value& value, std::string& out);
Status Read(const sql::Value& value, int32_t& out);
Status Read(const sql::Value& value, float& out);
Status Read(const sql::Value& value, bool& out);
Status Read(const sql::Value& value, sql::Timestamp& out);
Status Read(const sql::Value& value, sql::JsonText& out);

template <class V>
Status Read(const sql::Value& value, std::optional<V>& out) {
  if (std::holds_alternative<std::monostate>(value)) {
    out.reset();
    return {};
  }
  V read{};
  Status status = Read(value, read);
  if (status.ok()) out = std::move(read);
  return status;
}

// The bound parameter; an absent optional binds NULL.
sql::Param Bind(const std::string& value);
sql::Param Bind(int32_t value);
sql::Param Bind(float value);
sql::Param Bind(bool value);
sql::Param Bind(const sql::Timestamp& value);
sql::Param Bind(const sql::JsonText& value);

template <class V>
sql::Param Bind(const std::optional<V>& value) {
  return value ? Bind(*value) : sql::Param(std::nullopt);
}

// The JSON value: text as a string, integers as integers, a real as the
// shortest decimal of the float, a timestamp as RFC 3339 text, a jsonb
// document as a string holding its text; an absent optional as null.
json::Value Encode(const std::string& value);
json::Value Encode(int32_t value);
json::Value Encode(float value);
json::Value Encode(bool value);
json::Value Encode(const sql::Timestamp& value);
json::Value Encode(const sql::JsonText& value);

template <class V>
json::Value Encode(const std::optional<V>& value) {
  return value ? Encode(*value) : json::Value(nullptr);
}

// From a JSON value (the inverse of Encode; a timestamp keeps the offset of its
// text). Null leaves a non-optional member unchanged and makes an optional one
// absent. A value of another JSON type is an error.
Status Decode(const json::Value& value, std::string& out);
Status Decode(const json::Value& value, int32_t& out);
Status Decode(const json::Value& value, float& out);
Status Decode(const json::Value& value, bool& out);
Status Decode(const json::Value& value, sql::Timestamp& out);
Status Decode(const json::Value& value, sql::JsonText& out);

template <class V>
Status Decode(const json::Value& value, std::optional<V>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  V decoded{};
  Status status = Decode(value, decoded);
  if (status.ok()) out = std::move(decoded);
  return status;
}

// Whether an insert leaves the column to its database default: an absent
// optional or an empty text (a new row's id); other values are always present.
template <class V>
bool IsAbsent(const V&) {
  return false;
}

inline bool IsAbsent(const std::string& value) { return value.empty(); }

template <class V>
bool IsAbsent(const std::optional<V>& value) {
  return !value.has_value();
}

}  // namespace domain::column
