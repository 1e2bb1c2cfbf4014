/*
 * Holds one district row as plain values, with the conversions to and from database rows and JSON
 * inherited from TableRow.
 */
#pragma once
#include <optional>
#include <string>

#include "internal/domain/row.h"
#include "pkg/sql/value.h"

namespace domain {

// A district of a city. Table "district".
struct District : TableRow<District> {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> province_id;
  std::optional<std::string> city_id;
  std::optional<std::string> created_by;
  std::optional<sql::Timestamp> created_on;
  std::optional<std::string> updated_by;
  std::optional<sql::Timestamp> updated_on;
  std::optional<std::string> merchant_id;

  bool operator==(const District&) const = default;
};

// Leaves the instantiation to district.cpp, so files that include this header do not repeat it.
extern template class TableRow<District>;

}  // namespace domain
