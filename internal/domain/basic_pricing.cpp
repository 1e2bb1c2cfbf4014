/*
 * Describes how a BasicPricing row maps to its table and to its JSON form, and instantiates
 * TableRow for it. The Layout specialization supplies the table name, the column list and the
 * relation members as compile-time constants. The included domain headers provide the row types
 * that the relations name.
 */
#include "internal/domain/basic_pricing.h"

#include <tuple>

#include "internal/domain/city.h"
#include "internal/domain/district.h"
#include "internal/domain/moda.h"
#include "internal/domain/package_type.h"
#include "internal/domain/postal_code.h"
#include "internal/domain/province.h"
#include "internal/domain/row_impl.h"
#include "internal/domain/subdistrict.h"
#include "internal/domain/user.h"

namespace domain {

// The columns of "basic_pricing" in table order, then the members its JSON form
// writes after them.
template <>
struct Layout<BasicPricing> {
  static constexpr std::string_view kTable = "basic_pricing";
  // Each entry ties a column name to a member, so a new column needs both a member in the header
  // and an entry at its table position here. The five source levels come before the five
  // destination levels; both groups have the same member type, so a swapped pair would still
  // compile.
  static constexpr auto kColumns = std::tuple{
      WithDefault("id", &BasicPricing::id),
      Col("province_source_id", &BasicPricing::province_source_id),
      Col("city_source_id", &BasicPricing::city_source_id),
      Col("district_source_id", &BasicPricing::district_source_id),
      Col("subdistrict_source_id", &BasicPricing::subdistrict_source_id),
      Col("postal_code_source_id", &BasicPricing::postal_code_source_id),
      Col("province_destination_id", &BasicPricing::province_destination_id),
      Col("city_destination_id", &BasicPricing::city_destination_id),
      Col("district_destination_id", &BasicPricing::district_destination_id),
      Col("subdistrict_destination_id", &BasicPricing::subdistrict_destination_id),
      Col("postal_code_destination_id", &BasicPricing::postal_code_destination_id),
      Col("merchant_id", &BasicPricing::merchant_id),
      Col("created_by", &BasicPricing::created_by),
      WithDefault("created_on", &BasicPricing::created_on),
      Col("updated_by", &BasicPricing::updated_by),
      WithDefault("updated_on", &BasicPricing::updated_on),
      Col("package_type_id", &BasicPricing::package_type_id),
      Col("moda_id", &BasicPricing::moda_id),
      Col("lead_time", &BasicPricing::lead_time),
      Col("minimum_weight", &BasicPricing::minimum_weight),
  };
  // City, District, PostalCode, Province and Subdistrict appear twice because a tariff refers to
  // each level once as source and once as destination. The merchant relation names no row type, so
  // no merchant header is included. The single relations run alphabetically and the reverse list
  // comes last.
  static constexpr auto kLinks = std::tuple{
      EmptyRelation<City>{"city_destination_relation"},
      EmptyRelation<City>{"city_source_relation"},
      EmptyRelation<District>{"district_destination_relation"},
      EmptyRelation<District>{"district_source_relation"},
      NullRelation{"merchant_relation"},
      EmptyRelation<Moda>{"moda_relation"},
      EmptyRelation<PackageType>{"package_type_relation"},
      EmptyRelation<PostalCode>{"postal_code_destination_relation"},
      EmptyRelation<PostalCode>{"postal_code_source_relation"},
      EmptyRelation<Province>{"province_destination_relation"},
      EmptyRelation<Province>{"province_source_relation"},
      EmptyRelation<Subdistrict>{"subdistrict_destination_relation"},
      EmptyRelation<Subdistrict>{"subdistrict_source_relation"},
      EmptyRelation<User>{"users_relation"},
      ReverseList{"basic_pricing_component_by_basic_pricing_relation"},
  };
};

// Matches the extern declaration in the header; it follows the Layout specialization, which must
// be declared before its first use.
template class TableRow<BasicPricing>;

}  // namespace domain
