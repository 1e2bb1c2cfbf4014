#pragma once
#include <optional>
#include <string>

#include "internal/domain/row.h"
#include "internal/domain/users_role.h"
#include "pkg/sql/value.h"

namespace domain {

// A user account; `password` holds the bcrypt hash. The role is loaded at
// login into `users_role_relation`. Table "users".
struct User : TableRow<User> {
  std::string id;
  std::optional<std::string> merchant_id;
  std::optional<std::string> nick_name;
  std::optional<std::string> email;
  std::optional<std::string> password;
  std::optional<bool> is_active;
  std::optional<std::string> users_role_id;
  std::optional<bool> blocked;
  std::optional<std::string> blocked_notes;
  std::optional<std::string> created_by;
  std::optional<sql::Timestamp> created_on;
  std::optional<std::string> updated_by;
  std::optional<sql::Timestamp> updated_on;
  // The users_roles row of users_role_id, loaded at login.
  std::optional<UsersRole> users_role_relation;

  bool operator==(const User&) const = default;
};

extern template class TableRow<User>;

}  // namespace domain
