/*
 * Ties the District struct to its table and JSON key names, then instantiates the row template for
 * it. The headers of the related row types are needed here because their empty forms are nested in
 * a district's JSON, while district.h does not depend on them.
 */
#include "internal/domain/district.h"

#include <tuple>

#include "internal/domain/city.h"
#include "internal/domain/province.h"
#include "internal/domain/row_impl.h"
#include "internal/domain/user.h"

namespace domain {

// The columns of "district" in table order, then the members its JSON form
// writes after them.
template <>
struct Layout<District> {
  static constexpr std::string_view kTable = "district";
  static constexpr auto kColumns = std::tuple{
      WithDefault("id", &District::id),
      Col("name", &District::name),
      Col("province_id", &District::province_id),
      Col("city_id", &District::city_id),
      Col("created_by", &District::created_by),
      Col("created_on", &District::created_on),
      Col("updated_by", &District::updated_by),
      Col("updated_on", &District::updated_on),
      Col("merchant_id", &District::merchant_id),
  };
  // The city's empty form carries an empty province of its own, so an empty district shows an
  // empty province twice: once inside city_relation and once in province_relation.
  static constexpr auto kLinks = std::tuple{
      ReverseList{"basic_pricing_by_district_destination_relation"},
      ReverseList{"basic_pricing_by_district_source_relation"},
      EmptyRelation<City>{"city_relation"},
      NullRelation{"merchant_relation"},
      EmptyRelation<Province>{"province_relation"},
      EmptyRelation<User>{"users_relation"},
      ReverseList{"merchant_by_district_relation"},
      ReverseList{"postal_code_by_district_relation"},
      ReverseList{"subdistrict_by_district_relation"},
  };
};

template class TableRow<District>;

}  // namespace domain
