#include "internal/domain/package_type.h"

#include <tuple>

#include "internal/domain/row_impl.h"

namespace domain {

// The columns of "package_type" in table order, then the members its JSON form
// writes after them.
template <>
struct Layout<PackageType> {
  static constexpr std::string_view kTable = "package_type";
  static constexpr auto kColumns = std::tuple{
      WithDefault("id", &PackageType::id),
      Col("name", &PackageType::name),
      Col("merchant_id", &PackageType::merchant_id),
      Col("created_by", &PackageType::created_by),
      WithDefault("created_on", &PackageType::created_on),
      Col("updated_by", &PackageType::updated_by),
      Col("updated_on", &PackageType::updated_on),
  };
  static constexpr auto kLinks = std::tuple{
      ReverseList{"basic_pricing_by_id_relation"},
      NullRelation{"merchant_relation"},
  };
};

template class TableRow<PackageType>;

}  // namespace domain
