#pragma once
#include <optional>
#include <string>

#include "internal/domain/row.h"
#include "pkg/sql/value.h"

namespace domain {

// A postal code of a subdistrict. `updated_on` is text (local time with its
// zone offset, e.g. "2024-05-01 10:20:30.1234+07:00"), not a timestamp. Table "postal_code".
struct PostalCode : TableRow<PostalCode> {
  std::string id;
  std::optional<std::string> postal_code;
  std::optional<std::string> province_id;
  std::optional<std::string> city_id;
  std::optional<std::string> district_id;
  std::optional<std::string> subdistrict_id;
  std::optional<std::string> created_by;
  std::optional<sql::Timestamp> created_on;
  std::optional<std::string> updated_by;
  std::optional<std::string> updated_on;
  std::optional<std::string> merchant_id;

  bool operator==(const PostalCode&) const = default;
};

extern template class TableRow<PostalCode>;

}  // namespace domain
