/*
 * Gives the row template what it needs for Merchant: the table name, the columns with their
 * members, and the related names that exist only in JSON. The template is instantiated after that,
 * in this one place. The headers of the areas and the user are included because their empty forms
 * become part of a merchant's JSON.
 */
#include "internal/domain/merchant.h"

#include <tuple>

#include "internal/domain/city.h"
#include "internal/domain/district.h"
#include "internal/domain/province.h"
#include "internal/domain/row_impl.h"
#include "internal/domain/subdistrict.h"
#include "internal/domain/user.h"

namespace domain {

// The columns of "merchant" in table order, then the members its JSON form
// writes after them.
template <>
struct Layout<Merchant> {
  static constexpr std::string_view kTable = "merchant";
  static constexpr auto kColumns = std::tuple{
      WithDefault("id", &Merchant::id),
      Col("name", &Merchant::name),
      Col("address", &Merchant::address),
      Col("email", &Merchant::email),
      Col("telp", &Merchant::telp),
      WithDefault("additional_information", &Merchant::additional_information),
      WithDefault("active", &Merchant::active),
      Col("created_by", &Merchant::created_by),
      WithDefault("created_on", &Merchant::created_on),
      Col("updated_by", &Merchant::updated_by),
      WithDefault("updated_on", &Merchant::updated_on),
      Col("province_id", &Merchant::province_id),
      Col("city_id", &Merchant::city_id),
      Col("district_id", &Merchant::district_id),
      Col("subdistrict_id", &Merchant::subdistrict_id),
      Col("postal_code", &Merchant::postal_code),
  };
  // The area and user entries expand into empty objects, while a city, district, province or user
  // writes its own merchant_relation as null. That breaks the circle: if a district nested a
  // merchant, which nests a district again, an empty form would never end.
  static constexpr auto kLinks = std::tuple{
      ReverseList{"basic_pricing_by_merchant_relation"},
      ReverseList{"city_by_merchant_relation"},
      ReverseList{"cost_component_by_merchant_relation"},
      ReverseList{"district_by_merchant_relation"},
      EmptyRelation<City>{"city_relation"},
      EmptyRelation<District>{"district_relation"},
      EmptyRelation<Province>{"province_relation"},
      EmptyRelation<Subdistrict>{"subdistrict_relation"},
      EmptyRelation<User>{"users_relation"},
      ReverseList{"moda_by_merchant_relation"},
      ReverseList{"package_type_by_merchant_relation"},
      ReverseList{"postal_code_by_merchant_relation"},
      ReverseList{"province_by_merchant_relation"},
      ReverseList{"subdistrict_by_merchant_relation"},
      ReverseList{"users_by_merchant_relation"},
      ReverseList{"users_roles_by_merchant_relation"},
  };
};

// Provides the members that merchant.h declares extern, and must stay below the Layout they are
// built from.
template class TableRow<Merchant>;

}  // namespace domain
