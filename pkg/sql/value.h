#pragma once
// Values that travel between the service and PostgreSQL: bound into statement
// text as literals, and read back from result columns by their types.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace sql {

// A timestamp without zone: the wall-clock value in microseconds since
// 1970-01-01T00:00:00. `offset_seconds` is the zone offset the value carries in
// memory: 0 for values read from the database (rendered with "Z"), the
// server's local offset for values set in memory from the local clock.
struct Timestamp {
  int64_t micros = 0;
  int offset_seconds = 0;
  bool operator==(const Timestamp&) const = default;
};

// JSON document text of a jsonb column (kept as text).
struct JsonText {
  std::string text;
  bool operator==(const JsonText&) const = default;
};

using Value = std::variant<std::monostate, std::string, int64_t, double, bool, Timestamp, JsonText>;

// A bound parameter: one value, or a list that an "IN ?" condition expands.
struct Param {
  Param() = default;
  Param(Value v) : value(std::move(v)) {}
  Param(std::vector<Value> list) : is_list(true), list(std::move(list)) {}
  Param(const char* s) : value(std::string(s)) {}
  Param(std::string s) : value(std::move(s)) {}
  Param(int v) : value(static_cast<int64_t>(v)) {}
  Param(int64_t v) : value(v) {}
  Param(double v) : value(v) {}
  Param(bool v) : value(v) {}
  Param(Timestamp v) : value(v) {}
  Param(std::nullopt_t) : value(std::monostate{}) {}
  template <class T>
  Param(const std::optional<T>& v) : value(v ? Param(*v).value : Value{std::monostate{}}) {}

  Value value;
  bool is_list = false;
  std::vector<Value> list;
};

// One column of an insert or update with its value.
struct Column {
  std::string name;
  Param value;
};

// One result row: column names and values in select order.
struct Row {
  std::vector<std::string> columns;
  std::vector<Value> values;

  // The value of a column by name; monostate (NULL) when there is no such column.
  const Value& operator[](std::string_view column) const;
};

// The value of a column as T; nothing when it is NULL, missing or of another type.
template <class T>
std::optional<T> Get(const Row& row, std::string_view column) {
  if (const T* value = std::get_if<T>(&row[column])) return *value;
  return std::nullopt;
}

// The current local wall-clock time with the server's zone offset.
Timestamp Now();

}  // namespace sql
