/*
 * Declares the row type for table "subdistrict", with the ids of the areas above it and methods
 * inherited from TableRow.
 */
#pragma once
#include <optional>
#include <string>

#include "internal/domain/row.h"
#include "pkg/sql/value.h"

namespace domain {

// A subdistrict of a district. Table "subdistrict".
struct Subdistrict : TableRow<Subdistrict> {
  // Empty on a new row, which makes an insert leave the column to the database default.
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> province_id;
  std::optional<std::string> city_id;
  std::optional<std::string> district_id;
  std::optional<std::string> created_by;
  std::optional<sql::Timestamp> created_on;
  std::optional<std::string> updated_by;
  std::optional<sql::Timestamp> updated_on;
  std::optional<std::string> merchant_id;

  bool operator==(const Subdistrict&) const = default;
};

extern template class TableRow<Subdistrict>;

}  // namespace domain
