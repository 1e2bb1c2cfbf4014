/*
 * Maps the members of User to the columns of its table and instantiates the row template for that
 * type. The Layout specialisation has to stand before the instantiation at the end, since a
 * specialisation must be declared before any use that would instantiate it.
 */
#include "internal/domain/user.h"

#include <tuple>

#include "internal/domain/row_impl.h"

namespace domain {

// The columns of "users" in table order, then the members its JSON form
// writes after them.
template <>
struct Layout<User> {
  static constexpr std::string_view kTable = "users";
  // Each entry pairs a column name with a member pointer: a renamed member stops compiling here, a
  // misspelt column name does not.
  static constexpr auto kColumns = std::tuple{
      WithDefault("id", &User::id),
      Col("merchant_id", &User::merchant_id),
      Col("nick_name", &User::nick_name),
      Col("email", &User::email),
      Col("password", &User::password),
      WithDefault("is_active", &User::is_active),
      Col("users_role_id", &User::users_role_id),
      Col("blocked", &User::blocked),
      Col("blocked_notes", &User::blocked_notes),
      Col("created_by", &User::created_by),
      WithDefault("created_on", &User::created_on),
      Col("updated_by", &User::updated_by),
      WithDefault("updated_on", &User::updated_on),
  };
  // Only users_role_relation is tied to a member of User; the other entries carry nothing but a
  // name.
  static constexpr auto kLinks = std::tuple{
      ReverseList{"basic_pricing_by_created_by_relation"},
      ReverseList{"city_by_created_by_relation"},
      ReverseList{"cost_component_by_created_by_relation"},
      ReverseList{"district_by_created_by_relation"},
      ReverseList{"merchant_by_created_by_relation"},
      ReverseList{"postal_code_by_created_by_relation"},
      ReverseList{"province_by_created_by_relation"},
      ReverseList{"subdistrict_by_created_by_relation"},
      NullRelation{"merchant_relation"},
      Loaded("users_role_relation", &User::users_role_relation),
  };
};

// Counterpart of the extern template declaration in the header, which keeps other translation
// units from instantiating the class implicitly.
template class TableRow<User>;

}  // namespace domain
