#pragma once
// The activity log: one entry per create, update and delete, with the row
// before and after and, for a delete, every dependent row that the database's
// foreign keys reach; the reads of those entries, and the undo of a recorded
// change by the super-administrator.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/user.h"
#include "internal/handlers/dto/activity_log.h"
#include "pkg/datatable/datatable.h"
#include "pkg/helpers/helpers.h"
#include "pkg/json/json.h"
#include "pkg/result/result.h"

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

// Entries an unpaged read of the log takes from the database at a time;
// fewer than rows of a resource, as an entry may carry a large capture.
inline constexpr size_t kLogBatchSize = 100;

// The error text of a revert or a read by id that finds no entry.
inline constexpr std::string_view kActivityLogNotFound = "activity log not found";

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

  // Reads: the super-administrator sees every entry, any other caller only
  // the entries of its own merchant.
  // Entries matching every non-empty filter, newest first; the dates are
  // handed to the database as text (a date alone means its midnight). They
  // are handed to `each` a batch at a time (false from `each` stops the read).
  virtual Status EachEntry(const dto::ActivityLogFilterRequest& filter,
                           const std::function<bool(std::vector<dto::ActivityLogResponse>& batch)>& each) = 0;
  // The entries as a listing page, into `page`; without a "slave" database
  // an empty one.
  virtual Status GetList(const datatable::DataTableRequest& request, datatable::PageSink& page) = 0;
  virtual Result<dto::ActivityLogResponse> GetByID(const std::string& id) = 0;

  // Applies the opposite of a "CREATE", "UPDATE" or "DELETE" entry in one
  // transaction, and after its commit records a "REVERT" entry. A failure
  // changes nothing and records nothing.
  virtual Status Revert(const std::string& log_id) = 0;
};

std::unique_ptr<ActivityLogUsecaseInterface> NewActivityLogUsecase(helpers::HelperPtr helper, domain::User auth_user);

}  // namespace usecases
