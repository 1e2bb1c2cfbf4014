#include "internal/domain/moda.h"

#include <tuple>

#include "internal/domain/row_impl.h"

namespace domain {

// The columns of "moda" in table order, then the members its JSON form
// writes after them.
template <>
struct Layout<Moda> {
  static constexpr std::string_view kTable = "moda";
  static constexpr auto kColumns = std::tuple{
      WithDefault("id", &Moda::id),
      Col("name", &Moda::name),
      Col("merchant_id", &Moda::merchant_id),
      Col("created_by", &Moda::created_by),
      WithDefault("created_on", &Moda::created_on),
      Col("updated_by", &Moda::updated_by),
      WithDefault("updated_on", &Moda::updated_on),
  };
  static constexpr auto kLinks = std::tuple{
      ReverseList{"basic_pricing_by_moda_relation"},
      NullRelation{"merchant_relation"},
  };
};

template class TableRow<Moda>;

}  // namespace domain
