#pragma once
// Recording of changes in the activity log: one entry per create, update and
// delete, with the row before and after and, for a delete, every dependent row
// that the database's foreign keys reach.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/domain/user.h"
#include "pkg/helpers/helpers.h"
#include "pkg/json/json.h"

namespace usecases {

// A row as the activity log stores it: its JSON form and its id.
struct Recorded {
  json::Value data;
  std::string id;
};

template <class Row>
Recorded Record(const Row& row) {
  return {row.ToJSON(), row.id};
}

class ActivityLogUsecaseInterface {
 public:
  virtual ~ActivityLogUsecaseInterface() = default;
  // None of these fails the caller: a failure to record is logged or ignored.
  virtual void LogCreate(std::string_view table_name, const Recorded& record,
                         const std::optional<std::string>& merchant_id) = 0;
  virtual void LogUpdate(std::string_view table_name, const Recorded& old_data, const Recorded& new_data,
                         const std::optional<std::string>& merchant_id) = 0;
  virtual void LogDelete(std::string_view table_name, std::string_view record_id, const Recorded& old_data,
                         const std::optional<std::string>& merchant_id) = 0;
};

std::unique_ptr<ActivityLogUsecaseInterface> NewActivityLogUsecase(helpers::HelperPtr helper, domain::User auth_user);

}  // namespace usecases
