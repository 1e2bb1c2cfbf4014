#include "internal/domain/users_role.h"

#include <tuple>

#include "internal/domain/row_impl.h"

namespace domain {

// The columns of "users_roles" in table order, then the members its JSON form
// writes after them.
template <>
struct Layout<UsersRole> {
  static constexpr std::string_view kTable = "users_roles";
  static constexpr auto kColumns = std::tuple{
      WithDefault("id", &UsersRole::id),
      Col("name", &UsersRole::name),
      Col("merchant_id", &UsersRole::merchant_id),
      Col("created_by", &UsersRole::created_by),
      WithDefault("created_on", &UsersRole::created_on),
      Col("updated_by", &UsersRole::updated_by),
      WithDefault("updated_on", &UsersRole::updated_on),
      Col("role_key", &UsersRole::role_key),
  };
  static constexpr auto kLinks = std::tuple{
      ReverseList{"users_by_users_role_relation"},
      NullRelation{"merchant_relation"},
  };
};

template class TableRow<UsersRole>;

}  // namespace domain
