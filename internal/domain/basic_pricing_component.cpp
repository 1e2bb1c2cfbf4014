#include "internal/domain/basic_pricing_component.h"

#include <tuple>

#include "internal/domain/basic_pricing.h"
#include "internal/domain/cost_component.h"
#include "internal/domain/row_impl.h"

namespace domain {

// The columns of "basic_pricing_component" in table order, then the members its JSON form
// writes after them.
template <>
struct Layout<BasicPricingComponent> {
  static constexpr std::string_view kTable = "basic_pricing_component";
  static constexpr auto kColumns = std::tuple{
      WithDefault("id", &BasicPricingComponent::id),
      Col("cost_component_id", &BasicPricingComponent::cost_component_id),
      Col("value", &BasicPricingComponent::value),
      Col("basic_pricing_id", &BasicPricingComponent::basic_pricing_id),
  };
  static constexpr auto kLinks = std::tuple{
      EmptyRelation<BasicPricing>{"basic_pricing_relation"},
      EmptyRelation<CostComponent>{"cost_component_relation"},
  };
};

template class TableRow<BasicPricingComponent>;

}  // namespace domain
