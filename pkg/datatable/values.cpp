/*
 * Maps SQL values to JSON cells for listing rows, and JSON filter values to SQL parameters. Each
 * direction picks its conversion by the type the value holds at run time.
 */
#include "pkg/datatable/values.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <variant>

namespace datatable {

json::Map CellValue(sql::Value&& value) {
  struct Visitor {
    json::Map operator()(std::monostate) const { return nullptr; }
    json::Map operator()(std::string& text) const { return std::move(text); }
    json::Map operator()(int64_t number) const { return number; }
    json::Map operator()(double number) const { return number; }
    json::Map operator()(bool flag) const { return flag; }
    json::Map operator()(const sql::Timestamp& time) const {
      return json::FormatRFC3339(time.micros, time.offset_seconds);
    }
    json::Map operator()(sql::JsonText& document) const { return std::move(document.text); }
  };
  // `value` is an lvalue here, so the overloads taking a non-const reference can bind to it and
  // move the text out.
  return std::visit(Visitor{}, value);
}

sql::Param FilterValue(const json::Map& value) {
  switch (value.type()) {
    case json::Map::value_t::null:
      return std::nullopt;
    case json::Map::value_t::string:
      return value.get<std::string>();
    case json::Map::value_t::boolean:
      return value.get<bool>();
    case json::Map::value_t::number_integer:
      return value.get<int64_t>();
    // The parser stores non-negative integers as unsigned, so a plain 5 comes this way and binds
    // as int64 5. 18446744073709551615 is above the signed maximum and becomes the nearest double,
    // 18446744073709551616.
    case json::Map::value_t::number_unsigned: {
      const auto number = value.get<uint64_t>();
      if (number <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(number);
      return static_cast<double>(number);
    }
    case json::Map::value_t::number_float:
      return value.get<double>();
    default:
      return value.dump();
  }
}

}  // namespace datatable
