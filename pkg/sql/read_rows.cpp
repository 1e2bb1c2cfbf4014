/*
 * Turns the text-format cells of a libpq result into typed values: ReadRows walks the cells,
 * stores NULL as monostate itself and hands each other cell, with its column's type OID, to
 * ReadValue, which picks the parser. Text that a number or timestamp parser rejects is kept as a
 * string, so the caller gets the value as text instead of an error.
 */
#include "pkg/sql/read_rows.h"

#include <charconv>
#include <string>

#include "pkg/sql/timestamp_text.h"

namespace sql {
namespace {

// Type OIDs of the built-in types (pg_type.dat); they are fixed across servers.
enum : Oid {
  kBool = 16,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kJson = 114,
  kFloat4 = 700,
  kFloat8 = 701,
  kTimestamp = 1114,
  kTimestampTz = 1184,
  kNumeric = 1700,
  kJsonb = 3802,
};

Value ReadInteger(std::string_view text) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Comparing `end` with the end of the text rejects a number with a tail: "12x" stays text
  // instead of becoming 12. A number too large for int64_t stays text too.
  if (ec != std::errc() || end != text.data() + text.size()) return std::string(text);
  return v;
}

// The server writes floats and numerics in shortest round-trip decimal form
// (and NaN, Infinity, -Infinity), so the parsed double holds that decimal.
Value ReadFloat(std::string_view text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::string(text);
  return v;
}

}  // namespace

Value ReadValue(Oid type_oid, std::string_view text) {
  switch (type_oid) {
    case kBool:
      return text == "t";
    case kInt2:
    case kInt4:
    case kInt8:
      return ReadInteger(text);
    case kFloat4:
    case kFloat8:
    case kNumeric:
      return ReadFloat(text);
    case kTimestamp:
    case kTimestampTz:
      // A timestamp column can hold "infinity", which has no Timestamp form and so comes back as
      // text.
      if (auto ts = ParseTimestamp(text)) return *ts;
      return std::string(text);
    case kJson:
    case kJsonb:
      return JsonText{std::string(text)};
    default:
      return std::string(text);
  }
}

std::vector<Row> ReadRows(const PGresult* result) {
  const int n_rows = PQntuples(result);
  const int n_cols = PQnfields(result);
  std::vector<std::string> columns;
  columns.reserve(n_cols);
  for (int c = 0; c < n_cols; ++c) columns.emplace_back(PQfname(result, c));
  std::vector<Row> rows;
  rows.reserve(n_rows);
  for (int r = 0; r < n_rows; ++r) {
    Row row{columns, {}};
    row.values.reserve(n_cols);
    for (int c = 0; c < n_cols; ++c) {
      // PQgetvalue gives an empty string for NULL, so only this check keeps NULL apart from ''.
      if (PQgetisnull(result, r, c)) {
        row.values.emplace_back(std::monostate{});
      } else {
        row.values.push_back(ReadValue(PQftype(result, c), {PQgetvalue(result, r, c), static_cast<size_t>(PQgetlength(result, r, c))}));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace sql
