#pragma once
#include <optional>
#include <string>

#include "internal/domain/row.h"
#include "pkg/sql/value.h"

namespace domain {

// One entry of the audit trail. `TargetTable` holds the column table_name;
// the jsonb columns hold the JSON documents as text. Table "activity_log".
struct ActivityLog : TableRow<ActivityLog> {
  std::string id;
  std::string TargetTable;
  std::string record_id;
  std::string action;
  std::optional<sql::JsonText> old_data;
  std::optional<sql::JsonText> new_data;
  std::optional<sql::JsonText> cascade_data;
  std::string user_id;
  std::string user_name;
  std::optional<std::string> merchant_id;
  std::optional<sql::Timestamp> created_on;

  bool operator==(const ActivityLog&) const = default;
};

extern template class TableRow<ActivityLog>;

}  // namespace domain
