/*
 * Maps PostalCode members to the columns of table "postal_code" and instantiates the row methods
 * that walk this mapping. Rows are read, bound and encoded from the column list, while the link
 * list adds only nulls and empty related rows to the JSON form.
 */
#include "internal/domain/postal_code.h"

#include <tuple>

#include "internal/domain/city.h"
#include "internal/domain/district.h"
#include "internal/domain/province.h"
#include "internal/domain/row_impl.h"
#include "internal/domain/subdistrict.h"
#include "internal/domain/user.h"

namespace domain {

// The columns of "postal_code" in table order, then the members its JSON form
// writes after them.
template <>
struct Layout<PostalCode> {
  static constexpr std::string_view kTable = "postal_code";
  // Only `id` is left to the database when absent; an absent `created_on` or `updated_on` is bound
  // as NULL.
  static constexpr auto kColumns = std::tuple{
      WithDefault("id", &PostalCode::id),
      Col("postal_code", &PostalCode::postal_code),
      Col("province_id", &PostalCode::province_id),
      Col("city_id", &PostalCode::city_id),
      Col("district_id", &PostalCode::district_id),
      Col("subdistrict_id", &PostalCode::subdistrict_id),
      Col("created_by", &PostalCode::created_by),
      Col("created_on", &PostalCode::created_on),
      Col("updated_by", &PostalCode::updated_by),
      Col("updated_on", &PostalCode::updated_on),
      Col("merchant_id", &PostalCode::merchant_id),
  };
  // The related headers are included because encoding calls EmptyJSON on the types named here.
  static constexpr auto kLinks = std::tuple{
      ReverseList{"basic_pricing_by_postal_code_destination_relation"},
      ReverseList{"basic_pricing_by_postal_code_source_relation"},
      EmptyRelation<City>{"city_relation"},
      EmptyRelation<District>{"district_relation"},
      NullRelation{"merchant_relation"},
      EmptyRelation<Province>{"province_relation"},
      EmptyRelation<Subdistrict>{"subdistrict_relation"},
      EmptyRelation<User>{"users_relation"},
  };
};

// Must follow the Layout specialisation, which the instantiated methods read.
template class TableRow<PostalCode>;

}  // namespace domain
