#pragma once
#include <optional>
#include <string>

#include "internal/domain/row.h"

namespace domain {

// The value of one cost component in one tariff. Table "basic_pricing_component".
struct BasicPricingComponent : TableRow<BasicPricingComponent> {
  std::string id;
  std::optional<std::string> cost_component_id;
  std::optional<std::string> value;
  std::optional<std::string> basic_pricing_id;

  bool operator==(const BasicPricingComponent&) const = default;
};

extern template class TableRow<BasicPricingComponent>;

}  // namespace domain
