#pragma once
// The shared machinery of the row types. Each row type lists its columns once,
// in a Layout (column name + member pointer, in table order) followed by the
// relation members and reverse lists that its JSON form writes after the
// columns. Everything else is derived from that layout by TableRow<T>:
// reading from a result row, the values bound by inserts and updates, the JSON
// form, and decoding from JSON.
//
//   struct Moda : TableRow<Moda> { std::string id; std::optional<std::string> name; ... };
//   template <> struct Layout<Moda> {                     // in moda.cpp
//     static constexpr std::string_view kTable = "moda";
//     static constexpr auto kColumns = std::tuple{WithDefault("id", &Moda::id), Col("name", &Moda::name), ...};
//     static constexpr auto kLinks =
//         std::tuple{ReverseList{"basic_pricing_by_moda_relation"}, NullRelation{"merchant_relation"}};
//   };
//   template class TableRow<Moda>;                        // the one instantiation
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/json/json.h"
#include "pkg/result/result.h"
#include "pkg/sql/value.h"

namespace domain {

// Columns with their values in column order, as insert and update statements bind them.
using ColumnValues = std::vector<sql::Column>;

// The layout of one row type; specialised once, in the row type's source file.
template <class T>
struct Layout;

// One column: its name, the member holding it, and whether the database fills
// it by a default when an insert leaves it out.
template <class T, class M>
struct Column {
  std::string_view name;
  M T::*member;
  bool has_default;
};

template <class T, class M>
constexpr Column<T, M> Col(std::string_view name, M T::*member) {
  return {name, member, false};
}

template <class T, class M>
constexpr Column<T, M> WithDefault(std::string_view name, M T::*member) {
  return {name, member, true};
}

// The rows of another table that name this one. Never loaded: written as null.
struct ReverseList {
  std::string_view key;
};

// A relation to `merchant` or `users_roles` that the row does not hold:
// written as null.
struct NullRelation {
  std::string_view key;
};

// A relation that is never loaded: written as the empty form of the related
// row type R (see TableRow::EmptyJSON).
template <class R>
struct EmptyRelation {
  std::string_view key;
};

// A relation the row holds (the user's role, loaded at login): written as the
// related row, or null while absent; decoded from JSON.
template <class T, class R>
struct LoadedRelation {
  std::string_view key;
  std::optional<R> T::*member;
};

template <class T, class R>
constexpr LoadedRelation<T, R> Loaded(std::string_view key, std::optional<R> T::*member) {
  return {key, member};
}

// Base of every row type T (CRTP). The members are defined once, in
// row_impl.h, and instantiated in the source file of each row type.
template <class T>
class TableRow {
 public:
  // The table the row type maps.
  static std::string_view TableName();

  // A row with the columns that `row` carries (matched by name; other result
  // columns are ignored, missing ones keep their empty value). A NULL gives an
  // absent optional member (the empty value for a non-optional one). A value of
  // a type the member cannot hold is an error naming table and column.
  static Result<T> FromRow(const sql::Row& row);
  // The same into this row, leaving members of columns that `row` lacks as they
  // are (used to put the values an INSERT ... RETURNING gives back).
  Status Assign(const sql::Row& row);

  // Every column with its value, in column order.
  ColumnValues Values() const;
  // The columns an insert writes: every column except those that have a
  // database default while their member is absent (always `id` on a new row).
  ColumnValues InsertValues() const;
  // The columns InsertValues leaves out, in column order: the ones to return
  // from the insert.
  std::vector<std::string> DefaultedColumns() const;
  // Every column except `id`, for a whole-row update by `id`.
  ColumnValues UpdateValues() const;

  // The JSON form: the columns keyed by column name, then the relation members
  // and reverse lists of the layout.
  json::Value ToJSON() const;
  // The JSON form of an empty row (`T{}`), which relations that are never
  // loaded carry.
  static const json::Value& EmptyJSON();

  // Decodes a JSON object by column name and held relation. Members the type
  // does not declare are ignored; null leaves a non-optional member at its
  // value and makes an optional one absent; a value of the wrong JSON type is
  // an error naming the member.
  static Result<T> FromJSON(const json::Value& value);

  bool operator==(const TableRow&) const = default;
};

}  // namespace domain
