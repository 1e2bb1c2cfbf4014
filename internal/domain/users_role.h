/*
 * Declares the row type of a role, whose columns are optional except for id and role_key.
 */
#pragma once
#include <optional>
#include <string>

#include "internal/domain/row.h"
#include "pkg/sql/value.h"

namespace domain {

// A role; role_key "SPM" marks the super-administrator. Table "users_roles".
struct UsersRole : TableRow<UsersRole> {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> merchant_id;
  std::optional<std::string> created_by;
  std::optional<sql::Timestamp> created_on;
  std::optional<std::string> updated_by;
  std::optional<sql::Timestamp> updated_on;
  std::string role_key;

  bool operator==(const UsersRole&) const = default;
};

// Including files rely on the single instantiation in users_role.cpp; without that definition they
// would fail to link.
extern template class TableRow<UsersRole>;

}  // namespace domain
