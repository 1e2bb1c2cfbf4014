/*
 * Binds Province to the table "province" and instantiates the TableRow methods for it. The same
 * column list drives reads, inserts, updates and JSON, and the link list adds relation keys to the
 * JSON form alone.
 */
#include "internal/domain/province.h"

#include <tuple>

#include "internal/domain/row_impl.h"
#include "internal/domain/user.h"

namespace domain {

// The columns of "province" in table order, then the members its JSON form
// writes after them.
template <>
struct Layout<Province> {
  static constexpr std::string_view kTable = "province";
  // An insert omits `id` while it is empty but binds both timestamps regardless, as NULL when
  // absent.
  static constexpr auto kColumns = std::tuple{
      WithDefault("id", &Province::id),
      Col("name", &Province::name),
      Col("created_by", &Province::created_by),
      Col("created_on", &Province::created_on),
      Col("updated_by", &Province::updated_by),
      Col("updated_on", &Province::updated_on),
      Col("merchant_id", &Province::merchant_id),
  };
  // Cities, districts and subdistricts are reverse lists, so encoding an empty Province does not
  // call back into their EmptyJSON.
  static constexpr auto kLinks = std::tuple{
      ReverseList{"basic_pricing_by_province_destination_relation"},
      ReverseList{"basic_pricing_by_province_source_relation"},
      ReverseList{"city_by_province_relation"},
      ReverseList{"district_by_province_relation"},
      ReverseList{"merchant_by_province_relation"},
      ReverseList{"postal_code_by_province_relation"},
      NullRelation{"merchant_relation"},
      EmptyRelation<User>{"users_relation"},
      ReverseList{"subdistrict_by_province_relation"},
  };
};

template class TableRow<Province>;

}  // namespace domain
