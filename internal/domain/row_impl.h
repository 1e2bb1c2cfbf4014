/*
 * Implements reading, binding and JSON conversion for row types by walking the column and link
 * tuples of Layout<T>. The non-static methods cast the base to T and visit the entries in order,
 * reaching members through their pointers and leaving value conversion to the column helpers. A
 * walk over a tuple cannot stop early, so the methods that can fail carry a Status that turns the
 * remaining visits into no-ops after the first error. Layout<T> must be specialised before the
 * methods are instantiated.
 */
#pragma once
// Definitions of TableRow<T>, derived from Layout<T>. Included only by the
// source file of each row type, which specialises Layout and instantiates
// TableRow once ("template class TableRow<Moda>;").
#include <string>
#include <tuple>
#include <utility>

#include "internal/domain/column_value.h"
#include "internal/domain/row.h"

namespace domain {
namespace detail {

// Gives the "table.column" prefix of error messages, such as "cost_component.inc".
template <class T>
std::string Where(std::string_view name) {
  return std::string(Layout<T>::kTable) + "." + std::string(name);
}

// The comma fold runs left to right, so visits follow table order, which the binding methods rely
// on.
template <class T, class F>
void ForEachColumn(F&& visit) {
  std::apply([&](const auto&... column) { (visit(column), ...); }, Layout<T>::kColumns);
}

template <class T, class F>
void ForEachLink(F&& visit) {
  std::apply([&](const auto&... link) { (visit(link), ...); }, Layout<T>::kLinks);
}

template <class T>
json::Value LinkJSON(const T&, const ReverseList&) {
  return nullptr;
}

template <class T>
json::Value LinkJSON(const T&, const NullRelation&) {
  return nullptr;
}

template <class T, class R>
json::Value LinkJSON(const T&, const EmptyRelation<R>&) {
  // R's own links are encoded too, so EmptyRelation entries must not lead back to the same type:
  // EmptyJSON would re-enter its own static initialisation.
  return R::EmptyJSON();
}

template <class T, class R>
json::Value LinkJSON(const T& row, const LoadedRelation<T, R>& link) {
  const std::optional<R>& related = row.*link.member;
  return related ? related->ToJSON() : json::Value(nullptr);
}

// Only held relations are decoded; every other link is ignored in JSON input.
template <class T, class Link>
Status DecodeLink(const json::Value&, T&, const Link&) {
  return {};
}

// Picked over the general overload because its link parameter is more specialised.
template <class T, class R>
Status DecodeLink(const json::Value& object, T& row, const LoadedRelation<T, R>& link) {
  auto it = object.find(std::string(link.key));
  if (it == object.end() || it->is_null()) {
    (row.*link.member).reset();
    return {};
  }
  Result<R> related = R::FromJSON(*it);
  // The inner message is kept after this table and key, so nested errors read from the outer row
  // inwards.
  if (!related) return Err(Where<T>(link.key) + ": " + related.message());
  row.*link.member = std::move(related.value());
  return {};
}

}  // namespace detail

template <class T>
std::string_view TableRow<T>::TableName() {
  return Layout<T>::kTable;
}

template <class T>
Result<T> TableRow<T>::FromRow(const sql::Row& row) {
  T read{};
  Status status = read.Assign(row);
  // The partly filled row is dropped on error, unlike in Assign, which leaves the columns read
  // before the error written.
  if (!status) return status.error();
  return read;
}

template <class T>
Status TableRow<T>::Assign(const sql::Row& row) {
  T& self = static_cast<T&>(*this);
  Status status;
  // A column name without a matching value is skipped, and a repeated name overwrites the earlier
  // value.
  for (size_t i = 0; i < row.columns.size() && i < row.values.size() && status.ok(); ++i) {
    detail::ForEachColumn<T>([&](const auto& column) {
      if (!status.ok() || column.name != row.columns[i]) return;
      Status read = column::Read(row.values[i], self.*column.member);
      if (!read) status = Err(detail::Where<T>(column.name) + ": " + read.message());
    });
  }
  return status;
}

template <class T>
ColumnValues TableRow<T>::Values() const {
  const T& self = static_cast<const T&>(*this);
  ColumnValues values;
  detail::ForEachColumn<T>(
      [&](const auto& column) { values.emplace_back(std::string(column.name), column::Bind(self.*column.member)); });
  return values;
}

template <class T>
ColumnValues TableRow<T>::InsertValues() const {
  const T& self = static_cast<const T&>(*this);
  ColumnValues values;
  detail::ForEachColumn<T>([&](const auto& column) {
    // DefaultedColumns tests the same condition, so each column lands in exactly one of the two
    // lists.
    if (column.has_default && column::IsAbsent(self.*column.member)) return;
    values.emplace_back(std::string(column.name), column::Bind(self.*column.member));
  });
  return values;
}

template <class T>
std::vector<std::string> TableRow<T>::DefaultedColumns() const {
  const T& self = static_cast<const T&>(*this);
  std::vector<std::string> names;
  detail::ForEachColumn<T>([&](const auto& column) {
    if (column.has_default && column::IsAbsent(self.*column.member)) names.emplace_back(column.name);
  });
  return names;
}

template <class T>
ColumnValues TableRow<T>::UpdateValues() const {
  const T& self = static_cast<const T&>(*this);
  ColumnValues values;
  detail::ForEachColumn<T>([&](const auto& column) {
    // Absent optional members are bound as NULL, so updating from a partly filled row clears the
    // columns it lacks.
    if (column.name != "id") values.emplace_back(std::string(column.name), column::Bind(self.*column.member));
  });
  return values;
}

template <class T>
json::Value TableRow<T>::ToJSON() const {
  const T& self = static_cast<const T&>(*this);
  json::Value out = json::Value::object();
  detail::ForEachColumn<T>(
      [&](const auto& column) { out[std::string(column.name)] = column::Encode(self.*column.member); });
  detail::ForEachLink<T>([&](const auto& link) { out[std::string(link.key)] = detail::LinkJSON(self, link); });
  return out;
}

template <class T>
const json::Value& TableRow<T>::EmptyJSON() {
  // Built once, on the first call, and shared by reference afterwards.
  static const json::Value empty = T{}.ToJSON();
  return empty;
}

template <class T>
Result<T> TableRow<T>::FromJSON(const json::Value& value) {
  if (!value.is_object())
    return Err("cannot decode a JSON " + std::string(value.type_name()) + " as a " + std::string(TableName()) + " row");
  T decoded{};
  Status status;
  detail::ForEachColumn<T>([&](const auto& column) {
    if (!status.ok()) return;
    auto it = value.find(std::string(column.name));
    // A missing key keeps the value from T{}, so a partial object decodes without error.
    if (it == value.end()) return;
    Status member = column::Decode(*it, decoded.*column.member);
    if (!member) status = Err(detail::Where<T>(column.name) + ": " + member.message());
  });
  detail::ForEachLink<T>([&](const auto& link) {
    // Links are decoded only if the columns succeeded, so the first error is the one returned.
    if (status.ok()) status = detail::DecodeLink(value, decoded, link);
  });
  if (!status) return status.error();
  return decoded;
}

}  // namespace domain
