/*
 * Declares the row type of a city as plain members over the TableRow base, whose code for City is
 * instantiated in city.cpp.
 */
#pragma once
#include <optional>
#include <string>

#include "internal/domain/row.h"
#include "pkg/sql/value.h"

namespace domain {

// A city of a province. Table "city".
struct City : TableRow<City> {
  // Not optional: an empty text stands for an id not yet given.
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> province_id;
  std::optional<std::string> created_by;
  std::optional<sql::Timestamp> created_on;
  std::optional<std::string> updated_by;
  std::optional<sql::Timestamp> updated_on;
  std::optional<std::string> merchant_id;
  std::optional<std::string> port;

  bool operator==(const City&) const = default;
};

extern template class TableRow<City>;

}  // namespace domain
