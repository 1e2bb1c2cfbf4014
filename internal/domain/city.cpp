/*
 * Maps City to its table columns and relation members, and instantiates TableRow for it.
 */
#include "internal/domain/city.h"

#include <tuple>

#include "internal/domain/province.h"
#include "internal/domain/row_impl.h"
#include "internal/domain/user.h"

namespace domain {

// The columns of "city" in table order, then the members its JSON form
// writes after them.
template <>
struct Layout<City> {
  static constexpr std::string_view kTable = "city";
  // Only id uses WithDefault; created_on and updated_on are plain columns here, unlike in the
  // layout of BasicPricing.
  static constexpr auto kColumns = std::tuple{
      WithDefault("id", &City::id),
      Col("name", &City::name),
      Col("province_id", &City::province_id),
      Col("created_by", &City::created_by),
      Col("created_on", &City::created_on),
      Col("updated_by", &City::updated_by),
      Col("updated_on", &City::updated_on),
      Col("merchant_id", &City::merchant_id),
      Col("port", &City::port),
  };
  // Tariffs have two reverse lists because a tariff can name a city as its source and as its
  // destination.
  static constexpr auto kLinks = std::tuple{
      ReverseList{"basic_pricing_by_city_destination_relation"},
      ReverseList{"basic_pricing_by_city_source_relation"},
      NullRelation{"merchant_relation"},
      EmptyRelation<Province>{"province_relation"},
      EmptyRelation<User>{"users_relation"},
      ReverseList{"district_by_city_relation"},
      ReverseList{"merchant_by_city_relation"},
      ReverseList{"postal_code_by_city_relation"},
      ReverseList{"subdistrict_by_city_relation"},
  };
};

// Provides the instantiation the header declares extern, after the Layout specialization it
// depends on.
template class TableRow<City>;

}  // namespace domain
