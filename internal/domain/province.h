#pragma once
#include <optional>
#include <string>

#include "internal/domain/row.h"
#include "pkg/sql/value.h"

namespace domain {

// A province: the top level of the delivery area. Table "province".
struct Province : TableRow<Province> {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> created_by;
  std::optional<sql::Timestamp> created_on;
  std::optional<std::string> updated_by;
  std::optional<sql::Timestamp> updated_on;
  std::optional<std::string> merchant_id;

  bool operator==(const Province&) const = default;
};

extern template class TableRow<Province>;

}  // namespace domain
