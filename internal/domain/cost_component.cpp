/*
 * Describes CostComponent to the shared row template: its table name, a tuple tying column names
 * to struct members, and the extra names that only the JSON form writes. The explicit
 * instantiation at the end then compiles the template for this type, after the description it
 * depends on has been seen.
 */
#include "internal/domain/cost_component.h"

#include <tuple>

#include "internal/domain/row_impl.h"
#include "internal/domain/user.h"

namespace domain {

// The columns of "cost_component" in table order, then the members its JSON form
// writes after them.
template <>
struct Layout<CostComponent> {
  static constexpr std::string_view kTable = "cost_component";
  static constexpr auto kColumns = std::tuple{
      WithDefault("id", &CostComponent::id),
      Col("name", &CostComponent::name),
      Col("merchant_id", &CostComponent::merchant_id),
      Col("created_by", &CostComponent::created_by),
      WithDefault("created_on", &CostComponent::created_on),
      Col("updated_by", &CostComponent::updated_by),
      WithDefault("updated_on", &CostComponent::updated_on),
      Col("inc", &CostComponent::inc),
      Col("code", &CostComponent::code),
      Col("value", &CostComponent::value),
      Col("component_type", &CostComponent::component_type),
      Col("unit_type", &CostComponent::unit_type),
  };
  static constexpr auto kLinks = std::tuple{
      ReverseList{"basic_pricing_component_by_cost_component_relation"},
      NullRelation{"merchant_relation"},
      EmptyRelation<User>{"users_relation"},
  };
};

// Answers the extern declaration in the header; without this line, users of the row functions
// would fail to link.
template class TableRow<CostComponent>;

}  // namespace domain
