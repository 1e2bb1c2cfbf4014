#include "internal/usecases/activity_log.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "internal/database/database.h"
#include "internal/domain/activity_log.h"
#include "internal/usecases/activity_log_response.h"
#include "internal/usecases/activity_log_revert.h"
#include "internal/usecases/cascade.h"
#include "internal/usecases/tenant.h"
#include "internal/usecases/watched_page.h"
#include "pkg/sql/sql.h"

namespace usecases {
namespace {

constexpr const char* kCreate = "CREATE";
constexpr const char* kUpdate = "UPDATE";
constexpr const char* kDelete = "DELETE";
constexpr const char* kRevert = "REVERT";

using Undo = std::function<Status(sql::Tx&, const domain::ActivityLog&)>;

// The undo of an action; nothing for an action that has none ("REVERT").
std::optional<Undo> UndoOf(std::string_view action, std::shared_ptr<const database::CascadeRules> rules) {
  if (action == kCreate) {
    return [rules](sql::Tx& tx, const domain::ActivityLog& entry) { return revertCreate(tx, entry, *rules); };
  }
  if (action == kUpdate) return revertUpdate;
  if (action == kDelete) return revertDelete;
  return std::nullopt;
}

// The columns of the listing (POST /activity-logs/list).
const std::vector<datatable::DataTableColDef>& ListingColumns() {
  static const std::vector<datatable::DataTableColDef> columns{
      {"activity_log.table_name", "table_name", nullptr}, {"activity_log.record_id", "record_id", nullptr},
      {"activity_log.action", "action", nullptr},         {"activity_log.user_id", "user_id", nullptr},
      {"activity_log.user_name", "user_name", nullptr},   {"activity_log.id", "id", nullptr},
  };
  return columns;
}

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
    domain::ActivityLog entry = NewEntry(table_name, std::string(record_id), kDelete, merchant_id);
    entry.old_data = toJSON(old_data.data);
    // Without "master" there is nothing to capture from, and Insert logs the
    // entry as lost.
    if (std::shared_ptr<sql::Pool> master = Helper->GetDB(database::kMaster)) {
      entry.cascade_data = toJSON(CascadeGroupsToJSON(Capture(*master, table_name, record_id)));
    }
    Insert(entry);
  }

  Status EachEntry(const dto::ActivityLogFilterRequest& filter,
                   const std::function<bool(std::vector<dto::ActivityLogResponse>& batch)>& each) override {
    bool delivered = false;
    return Helper->Read(
        [&](sql::Pool& db) -> Status {
          auto tx = db.Begin();
          if (!tx) return tx.error();
          auto q = (*tx)->Model<domain::ActivityLog>();
          ScopeRead(q);
          for (const auto& [condition, value] :
               {std::pair{"table_name = ?", &filter.TableName}, std::pair{"record_id = ?", &filter.RecordID},
                std::pair{"action = ?", &filter.Action}, std::pair{"user_id = ?", &filter.UserID},
                std::pair{"merchant_id = ?", &filter.MerchantID}, std::pair{"created_on >= ?", &filter.DateFrom},
                std::pair{"created_on <= ?", &filter.DateTo}}) {
            if (*value && !(*value)->empty()) q.Where(condition, **value);
          }
          std::vector<dto::ActivityLogResponse> entries;
          Status decoded;
          auto read = q.Order("created_on DESC").EachBatch(kLogBatchSize, [&](std::vector<sql::Row>& batch) {
            entries.clear();
            for (const sql::Row& row : batch) {
              auto entry = domain::ActivityLog::FromRow(row);
              if (!entry) {
                decoded = entry.error();
                return false;
              }
              entries.push_back(toActivityLogResponse(*entry));
            }
            delivered = true;
            return each(entries);
          });
          if (!read) return read.error();
          if (!decoded) return decoded.error();
          return (*tx)->Commit();
        },
        delivered);
  }

  Status GetList(const datatable::DataTableRequest& request, datatable::PageSink& page) override {
    if (!Helper->GetDB(database::kSlave)) {
      page.Counts(0, 0);
      return {};
    }
    WatchedPage watched(page);
    return Helper->Read(
        [&](sql::Pool& db) -> Status {
          auto q = db.Model<domain::ActivityLog>();
          ScopeRead(q);
          return datatable::NewDatatable(std::move(q), request)->Render(ListingColumns(), watched);
        },
        watched.delivered);
  }

  Result<dto::ActivityLogResponse> GetByID(const std::string& id) override {
    std::optional<domain::ActivityLog> entry;
    Status read = Helper->Read([&](sql::Pool& db) -> Status {
      auto q = db.Model<domain::ActivityLog>().Where("id = ?", id);
      ScopeRead(q);
      auto found = q.First<domain::ActivityLog>();
      if (!found) return found.error();
      entry = std::move(*found);
      return {};
    });
    if (!read) return read.error();
    return toActivityLogResponse(*entry);
  }

  // The foreign keys are checked at commit, so that rows may be put back in
  // any order; a failure anywhere rolls the whole undo back, and only an undo
  // that committed is recorded.
  Status Revert(const std::string& log_id) override {
    auto master = Connection(database::kMaster);
    if (!master) return master.error();
    auto entry = (*master)->Model<domain::ActivityLog>().Where("id = ?", log_id).First<domain::ActivityLog>();
    if (!entry) return Err(std::string(kActivityLogNotFound));
    std::optional<Undo> undo = UndoOf(entry->action, Helper->GetCascadeRules());
    if (!undo) return Err("unsupported action: " + entry->action);
    Status undone = (*master)->Transaction([&](sql::Tx& tx) -> Status {
      if (auto deferred = tx.Exec("SET CONSTRAINTS ALL DEFERRED"); !deferred) return deferred.error();
      return (*undo)(tx, *entry);
    });
    if (!undone) return undone;
    logRevert(*entry);
    return {};
  }

  helpers::HelperPtr Helper;
  domain::User AuthUser;

 private:
  Result<std::shared_ptr<sql::Pool>> Connection(const std::string& name) const {
    std::shared_ptr<sql::Pool> pool = Helper->GetDB(name);
    if (!pool) return Err("database connection \"" + name + "\" is not available");
    return pool;
  }

  // The audit trail holds the full rows and the staff names of every
  // merchant: a merchant's staff read only their own merchant's entries.
  void ScopeRead(sql::Query& q) const { Tenant(AuthUser).ScopeOwn(q); }

  // The "REVERT" entry of an undone change: its old data is a JSON string
  // naming the reverted action and entry.
  void logRevert(const domain::ActivityLog& reverted) const {
    domain::ActivityLog entry = NewEntry(reverted.TargetTable, reverted.record_id, kRevert, reverted.merchant_id);
    entry.old_data = toJSON(json::Value("Reverted " + reverted.action + " action (log_id: " + reverted.id + ")"));
    Insert(entry);
  }

  // The rows the delete will take with it, read in a transaction of their
  // own; none when that transaction fails.
  std::vector<CascadeGroup> Capture(sql::Pool& master, std::string_view table_name, std::string_view record_id) {
    std::vector<CascadeGroup> groups;
    Status captured = master.Transaction([&](sql::Tx& tx) -> Status {
      groups = CaptureCascade(tx, *Helper->GetCascadeRules(), table_name, record_id);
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
  // caller. A failure to record must not fail the caller's change, so it is
  // logged with the entry it lost and the change stands.
  void Insert(const domain::ActivityLog& entry) const {
    Status recorded = Record(entry);
    if (recorded) return;
    if (logger::LogPtr log = Helper->Log()) {
      log->Error("failed to record activity log entry",
                 {logger::String("table_name", entry.TargetTable), logger::String("record_id", entry.record_id),
                  logger::String("action", entry.action), logger::ErrorText("error", recorded.message())});
    }
  }

  Status Record(const domain::ActivityLog& entry) const {
    auto master = Connection(database::kMaster);
    if (!master) return master.error();
    auto row = (*master)->Insert(domain::ActivityLog::TableName(), entry.InsertValues());
    if (!row) return row.error();
    return {};
  }
};

}  // namespace

std::unique_ptr<ActivityLogUsecaseInterface> NewActivityLogUsecase(helpers::HelperPtr helper, domain::User auth_user) {
  return std::make_unique<ActivityLogUsecase>(std::move(helper), std::move(auth_user));
}

}  // namespace usecases
