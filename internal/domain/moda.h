/*
 * Declares the row type for table "moda"; its reading, binding and JSON methods come from the
 * TableRow base.
 */
#pragma once
#include <optional>
#include <string>

#include "internal/domain/row.h"
#include "pkg/sql/value.h"

namespace domain {

// A transport mode. Table "moda".
struct Moda : TableRow<Moda> {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> merchant_id;
  std::optional<std::string> created_by;
  std::optional<sql::Timestamp> created_on;
  std::optional<std::string> updated_by;
  std::optional<sql::Timestamp> updated_on;

  bool operator==(const Moda&) const = default;
};

// The definitions need Layout<Moda>, so they are instantiated in moda.cpp.
extern template class TableRow<Moda>;

}  // namespace domain
