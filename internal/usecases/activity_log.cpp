#include "internal/usecases/activity_log.h"

#include <utility>
#include <vector>

#include "internal/database/database.h"
#include "internal/domain/activity_log.h"
#include "internal/usecases/cascade.h"
#include "pkg/sql/sql.h"

namespace usecases {
namespace {

constexpr const char* kCreate = "CREATE";
constexpr const char* kUpdate = "UPDATE";
constexpr const char* kDelete = "DELETE";

// The JSON text stored in a jsonb column; nothing (NULL) for an absent value
// or one that cannot be encoded.
std::optional<sql::JsonText> toJSON(const json::Value& value) {
  if (value.is_null()) return std::nullopt;
  auto text = json::Encode(value);
  if (!text) return std::nullopt;
  return sql::JsonText{std::move(text.value())};
}

class ActivityLogUsecase : public ActivityLogUsecaseInterface {
 public:
  ActivityLogUsecase(helpers::HelperPtr helper, domain::User auth_user)
      : Helper(std::move(helper)), AuthUser(std::move(auth_user)) {}

  void LogCreate(std::string_view table_name, const Recorded& record,
                 const std::optional<std::string>& merchant_id) override {
    domain::ActivityLog entry = NewEntry(table_name, record.id, kCreate, merchant_id);
    entry.new_data = toJSON(record.data);
    Insert(entry);
  }

  void LogUpdate(std::string_view table_name, const Recorded& old_data, const Recorded& new_data,
                 const std::optional<std::string>& merchant_id) override {
    domain::ActivityLog entry = NewEntry(table_name, old_data.id, kUpdate, merchant_id);
    entry.old_data = toJSON(old_data.data);
    entry.new_data = toJSON(new_data.data);
    Insert(entry);
  }

  void LogDelete(std::string_view table_name, std::string_view record_id, const Recorded& old_data,
                 const std::optional<std::string>& merchant_id) override {
    std::shared_ptr<sql::Pool> master = Helper->GetDB(database::kMaster);
    if (!master) return;
    domain::ActivityLog entry = NewEntry(table_name, std::string(record_id), kDelete, merchant_id);
    entry.old_data = toJSON(old_data.data);
    entry.cascade_data = toJSON(CascadeGroupsToJSON(Capture(*master, table_name, record_id)));
    Insert(entry);
  }

  helpers::HelperPtr Helper;
  domain::User AuthUser;

 private:
  // The rows the delete will take with it, read in a transaction of their
  // own; none when that transaction fails.
  std::vector<CascadeGroup> Capture(sql::Pool& master, std::string_view table_name, std::string_view record_id) {
    std::vector<CascadeGroup> groups;
    Status captured = master.Transaction([&](sql::Tx& tx) -> Status {
      groups = CaptureCascade(tx, table_name, record_id);
      return {};
    });
    if (captured) return groups;
    if (logger::LogPtr log = Helper->Log()) {
      log->Error("failed to capture cascade", {logger::ErrorText("error", captured.message())});
    }
    return {};
  }

  // The acting user as the log names them: the nick name when it is set and
  // not empty, else the e-mail when it is set (even empty), else the id.
  std::string getDisplayName() const {
    if (AuthUser.nick_name && !AuthUser.nick_name->empty()) return *AuthUser.nick_name;
    if (AuthUser.email) return *AuthUser.email;
    return AuthUser.id;
  }

  domain::ActivityLog NewEntry(std::string_view table_name, std::string record_id, const char* action,
                               const std::optional<std::string>& merchant_id) const {
    domain::ActivityLog entry;
    entry.TargetTable = std::string(table_name);
    entry.record_id = std::move(record_id);
    entry.action = action;
    entry.user_id = AuthUser.id;
    entry.user_name = getDisplayName();
    entry.merchant_id = merchant_id;
    entry.created_on = sql::Now();
    return entry;
  }

  // One statement of its own on "master", outside any transaction of the
  // caller. A failure to record must not fail the caller's change, so the
  // outcome is not examined.
  void Insert(const domain::ActivityLog& entry) const {
    std::shared_ptr<sql::Pool> master = Helper->GetDB(database::kMaster);
    if (!master) return;
    (void)master->Insert(domain::ActivityLog::TableName(), entry.InsertValues());
  }
};

}  // namespace

std::unique_ptr<ActivityLogUsecaseInterface> NewActivityLogUsecase(helpers::HelperPtr helper, domain::User auth_user) {
  return std::make_unique<ActivityLogUsecase>(std::move(helper), std::move(auth_user));
}

}  // namespace usecases
