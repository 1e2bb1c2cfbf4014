#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "internal/domain/row.h"
#include "pkg/sql/value.h"

namespace domain {

// A cost component of the tariffs. `inc` is the display order;
// component_type: 0 input, 1 formula; unit_type: 0 number, 1 percent. Table "cost_component".
struct CostComponent : TableRow<CostComponent> {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> merchant_id;
  std::optional<std::string> created_by;
  std::optional<sql::Timestamp> created_on;
  std::optional<std::string> updated_by;
  std::optional<sql::Timestamp> updated_on;
  std::optional<int32_t> inc;
  std::optional<std::string> code;
  std::optional<std::string> value;
  int32_t component_type = 0;
  int32_t unit_type = 0;

  bool operator==(const CostComponent&) const = default;
};

extern template class TableRow<CostComponent>;

}  // namespace domain
