#pragma once
#include <optional>
#include <string>

#include "internal/domain/row.h"
#include "pkg/sql/value.h"

namespace domain {

// A merchant: a tenant of the suite. `postal_code` holds a postal code id
// without a declared relation. Table "merchant".
struct Merchant : TableRow<Merchant> {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> address;
  std::optional<std::string> email;
  std::optional<std::string> telp;
  std::optional<sql::JsonText> additional_information;
  std::optional<bool> active;
  std::optional<std::string> created_by;
  std::optional<sql::Timestamp> created_on;
  std::optional<std::string> updated_by;
  std::optional<sql::Timestamp> updated_on;
  std::optional<std::string> province_id;
  std::optional<std::string> city_id;
  std::optional<std::string> district_id;
  std::optional<std::string> subdistrict_id;
  std::optional<std::string> postal_code;

  bool operator==(const Merchant&) const = default;
};

extern template class TableRow<Merchant>;

}  // namespace domain
