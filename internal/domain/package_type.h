/*
 * Declares the row type for table "package_type", with its methods supplied by the TableRow base.
 */
#pragma once
#include <optional>
#include <string>

#include "internal/domain/row.h"
#include "pkg/sql/value.h"

namespace domain {

// A package type. Table "package_type".
struct PackageType : TableRow<PackageType> {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> merchant_id;
  std::optional<std::string> created_by;
  std::optional<sql::Timestamp> created_on;
  std::optional<std::string> updated_by;
  // Unlike `created_on`, this is bound on insert even when absent, because its layout entry
  // declares no default.
  std::optional<sql::Timestamp> updated_on;

  bool operator==(const PackageType&) const = default;
};

extern template class TableRow<PackageType>;

}  // namespace domain
