/*
 * Describes how Subdistrict maps to table "subdistrict" and generates its row methods from that
 * description. Column entries pair a database name with a member for reads, statements and JSON;
 * link entries only add keys to the JSON output.
 */
#include "internal/domain/subdistrict.h"

#include <tuple>

#include "internal/domain/city.h"
#include "internal/domain/district.h"
#include "internal/domain/province.h"
#include "internal/domain/row_impl.h"
#include "internal/domain/user.h"

namespace domain {

// The columns of "subdistrict" in table order, then the members its JSON form
// writes after them.
template <>
struct Layout<Subdistrict> {
  static constexpr std::string_view kTable = "subdistrict";
  // This order is also the order of bound values: an insert of a new row starts with `name`, since
  // the empty `id` is skipped.
  static constexpr auto kColumns = std::tuple{
      WithDefault("id", &Subdistrict::id),
      Col("name", &Subdistrict::name),
      Col("province_id", &Subdistrict::province_id),
      Col("city_id", &Subdistrict::city_id),
      Col("district_id", &Subdistrict::district_id),
      Col("created_by", &Subdistrict::created_by),
      Col("created_on", &Subdistrict::created_on),
      Col("updated_by", &Subdistrict::updated_by),
      Col("updated_on", &Subdistrict::updated_on),
      Col("merchant_id", &Subdistrict::merchant_id),
  };
  // The row holds none of these links, so FromJSON ignores their keys.
  static constexpr auto kLinks = std::tuple{
      ReverseList{"basic_pricing_by_subdistrict_destination_relation"},
      ReverseList{"basic_pricing_by_subdistrict_source_relation"},
      ReverseList{"merchant_by_subdistrict_relation"},
      ReverseList{"postal_code_by_subdistrict_relation"},
      EmptyRelation<City>{"city_relation"},
      EmptyRelation<District>{"district_relation"},
      NullRelation{"merchant_relation"},
      EmptyRelation<Province>{"province_relation"},
      EmptyRelation<User>{"users_relation"},
  };
};

// Emits the member definitions that the extern declaration in subdistrict.h promises.
template class TableRow<Subdistrict>;

}  // namespace domain
