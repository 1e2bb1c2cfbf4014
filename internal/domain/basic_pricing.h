#pragma once
#include <optional>
#include <string>

#include "internal/domain/row.h"
#include "pkg/sql/value.h"

namespace domain {

// A tariff from a source area to a destination area (each at all five
// levels) for one package type and transport mode. Table "basic_pricing".
struct BasicPricing : TableRow<BasicPricing> {
  std::string id;
  std::optional<std::string> province_source_id;
  std::optional<std::string> city_source_id;
  std::optional<std::string> district_source_id;
  std::optional<std::string> subdistrict_source_id;
  std::optional<std::string> postal_code_source_id;
  std::optional<std::string> province_destination_id;
  std::optional<std::string> city_destination_id;
  std::optional<std::string> district_destination_id;
  std::optional<std::string> subdistrict_destination_id;
  std::optional<std::string> postal_code_destination_id;
  std::optional<std::string> merchant_id;
  std::optional<std::string> created_by;
  std::optional<sql::Timestamp> created_on;
  std::optional<std::string> updated_by;
  std::optional<sql::Timestamp> updated_on;
  std::optional<std::string> package_type_id;
  std::optional<std::string> moda_id;
  std::optional<std::string> lead_time;
  std::optional<float> minimum_weight;

  bool operator==(const BasicPricing&) const = default;
};

extern template class TableRow<BasicPricing>;

}  // namespace domain
