#pragma once
// The use-case machinery that the master-data resources share: unpaged list
// with exact filters, listing, read by id, create, update and delete, each
// scoped by the tenant rule and recorded in the activity log. A resource is a
// rules record naming its row type, its unpaged order and its listing; its use
// case is then a short declaration:
//
//   class ProvinceUsecaseInterface : public ResourceUsecaseInterface<domain::Province> {};
//   class ProvinceUsecase : public ResourceUsecase<ProvinceRules, ProvinceUsecaseInterface> { ... };
//
// Extension points:
// - Rules may declare `static References ReferencesOf(const Row&)`, the rows
//   a row names: every create and update checks them against the tenant
//   rule (CheckReferences) before it writes, and refuses the write with the
//   first missing one ("province not found", ErrorKind::kInvalid).
// - Rules may declare `static Status BeforeInsert(sql::Tx&, Row&, const Tenant&)`,
//   a step of the resource's own that every create runs inside its
//   transaction right before the insert (the cost component's next position).
// - A caller's `Changes` may carry steps of its own that run inside the
//   write's transaction before and after the insert or update (a tariff's
//   component rows, written after the tariff has its id).
// - CreateIn and UpdateIn run a write inside a transaction the caller owns
//   and commits (an import batch).
// - Rules may declare `static Status BeforeDelete(sql::Tx&, const Row&)`: the
//   delete then runs in one transaction, lookup, log entry, that step and the
//   delete (a tariff's component rows go with it).
// - Rules may declare `static constexpr bool kListsOwnRowsOnly = true`: a
//   merchant user's unpaged list and listing then hold only the own
//   merchant's rows, not the shared ones (reads by id still see both).
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/database/database.h"
#include "internal/domain/user.h"
#include "internal/usecases/activity_log.h"
#include "internal/usecases/references.h"
#include "internal/usecases/tenant.h"
#include "pkg/datatable/datatable.h"
#include "pkg/helpers/helpers.h"
#include "pkg/result/result.h"
#include "pkg/sql/pool.h"
#include "pkg/sql/timestamp_text.h"
#include "pkg/sql/tx.h"

namespace usecases {

// Exact-match filters of an unpaged list: (column, text) in the record's
// order; empty texts are left out by the caller.
using ExactFilters = std::vector<std::pair<std::string, std::string>>;

// Rows an unpaged list reads from the database at a time.
inline constexpr size_t kAllBatchSize = 1000;

template <class RowT>
class ResourceUsecaseInterface {
 public:
  using Row = RowT;
  // A step inside a write's transaction; its failure rolls the write back and
  // is the write's error.
  using TxStep = std::function<Status(sql::Tx&, Row&)>;

  // What a create or an update writes.
  struct Changes {
    // Sets the columns the request writes, on the new row (create) or on the
    // row as read (update).
    std::function<void(Row&)> fill;
    // Optional: runs right before the insert or update, on the row about to
    // be written.
    TxStep before;
    // Optional: runs right after it, on the row as written (a new row then
    // carries its id).
    TxStep after;

    Changes() = default;
    template <class Fill>
      requires std::invocable<Fill&, Row&>
    Changes(Fill fill_columns) : fill(std::move(fill_columns)) {}
  };

  virtual ~ResourceUsecaseInterface() = default;
  // The caller's rows matching the filters in the unpaged order, handed to
  // `each` a batch at a time (false from `each` stops the read).
  virtual Status EachOfAll(const ExactFilters& filters, const std::function<bool(std::vector<Row>& batch)>& each) = 0;
  // The caller's rows as a listing page, into `page` (datatable::Datatable::Render).
  virtual Status GetList(const datatable::DataTableRequest& request, datatable::PageSink& page) = 0;
  virtual Result<Row> GetByID(const std::string& id) = 0;
  // Refused with kSharedRowsForbidden when the row would be shared (no
  // merchant) and the caller is not the super-administrator.
  virtual Result<Row> Create(const Changes& changes, const std::string& created_by,
                             const std::optional<std::string>& merchant_id) = 0;
  virtual Result<Row> Update(const std::string& id, const Changes& changes, const std::string& updated_by) = 0;
  virtual Status Delete(const std::string& id) = 0;

  // Create and Update inside the caller's transaction, which the caller
  // commits or rolls back. Nothing is recorded in the activity log: the
  // change is not final before the caller's commit.
  virtual Result<Row> CreateIn(sql::Tx& tx, const Changes& changes, const std::string& created_by,
                               const std::optional<std::string>& merchant_id) = 0;
  virtual Result<Row> UpdateIn(sql::Tx& tx, const std::string& id, const Changes& changes,
                               const std::string& updated_by) = 0;
  // CreateIn of many rows, each given with the columns the caller writes: the
  // references of all of them are checked together and the rows go to the
  // server in one INSERT. Their ids are not read back. The first failure
  // (the transaction is then failed). Only for resources whose creates have
  // no step of their own (BeforeInsert), which must run row after row.
  virtual Status CreateAllIn(sql::Tx& tx, std::vector<Row> rows, const std::string& created_by,
                             const std::optional<std::string>& merchant_id) = 0;
};

// The listing of a resource: base table joins and the configured columns.
struct ListingConfig {
  std::vector<std::string> joins;
  std::vector<datatable::DataTableColDef> columns;
};

namespace detail {

Result<std::shared_ptr<sql::Pool>> Connection(const helpers::HelperInterface& helper, const std::string& name);

// Sets the audit time of a change; a text column gets the zoned text form.
template <class Member>
void Stamp(Member& member, const sql::Timestamp& at) {
  if constexpr (std::is_same_v<Member, std::optional<sql::Timestamp>>) {
    member = at;
  } else {
    member = sql::FormatZonedText(at);
  }
}

template <class Rules, class Row>
concept HasBeforeInsert = requires(sql::Tx& tx, Row& row, const Tenant& tenant) {
  { Rules::BeforeInsert(tx, row, tenant) } -> std::same_as<Status>;
};

template <class Rules, class Row>
concept HasReferences = requires(const Row& row) {
  { Rules::ReferencesOf(row) } -> std::same_as<References>;
};

// Refuses a row that names a row out of the reach of its own merchant.
template <class Rules, class Row>
Status CheckReferencesOf(sql::Tx& tx, const Row& row) {
  if constexpr (HasReferences<Rules, Row>) {
    return CheckReferences(tx, Rules::ReferencesOf(row), row.merchant_id);
  } else {
    return {};
  }
}

template <class Rules, class Row>
concept HasBeforeDelete = requires(sql::Tx& tx, const Row& row) {
  { Rules::BeforeDelete(tx, row) } -> std::same_as<Status>;
};

template <class Rules>
concept ListsOwnRowsOnly = Rules::kListsOwnRowsOnly;

template <class Row>
Status RunStep(const std::function<Status(sql::Tx&, Row&)>& step, sql::Tx& tx, Row& row) {
  return step ? step(tx, row) : Status{};
}

}  // namespace detail

// Rules: `using Row`, `static std::string_view AllOrder()`,
// `static const ListingConfig& Listing()` and, optionally, `ReferencesOf`,
// `BeforeInsert`, `BeforeDelete` and `kListsOwnRowsOnly`.
template <class Rules, class Interface>
class ResourceUsecase : public Interface {
 public:
  using Row = typename Rules::Row;
  using Changes = typename Interface::Changes;

  ResourceUsecase(helpers::HelperPtr helper, domain::User auth_user)
      : Helper(std::move(helper)), AuthUser(std::move(auth_user)) {}

  Status EachOfAll(const ExactFilters& filters, const std::function<bool(std::vector<Row>& batch)>& each) override {
    auto slave = detail::Connection(*Helper, database::kSlave);
    if (!slave) return slave.error();
    auto tx = (*slave)->Begin();
    if (!tx) return tx.error();
    auto q = (*tx)->template Model<Row>();
    scopeList(q, "merchant_id");
    for (const auto& [column, text] : filters) q.Where(column + "=?", text);
    q.Order(std::string(Rules::AllOrder()));
    std::vector<Row> rows;
    Status decoded;
    auto read = q.EachBatch(kAllBatchSize, [&](std::vector<sql::Row>& batch) {
      rows.clear();
      for (const sql::Row& row : batch) {
        auto item = Row::FromRow(row);
        if (!item) {
          decoded = item.error();
          return false;
        }
        rows.push_back(std::move(*item));
      }
      return each(rows);
    });
    if (!read) return read.error();
    if (!decoded) return decoded.error();
    return (*tx)->Commit();
  }

  Status GetList(const datatable::DataTableRequest& request, datatable::PageSink& page) override {
    auto slave = detail::Connection(*Helper, database::kSlave);
    if (!slave) return slave.error();
    const ListingConfig& listing = Rules::Listing();
    auto q = (*slave)->template Model<Row>();
    for (const auto& join : listing.joins) q.Joins(join);
    scopeList(q, std::string(Row::TableName()) + ".merchant_id");
    return datatable::NewDatatable(std::move(q), request)->Render(listing.columns, page);
  }

  Result<Row> GetByID(const std::string& id) override {
    auto slave = detail::Connection(*Helper, database::kSlave);
    if (!slave) return slave.error();
    auto q = (*slave)->template Model<Row>();
    tenant().ScopeRead(q);
    return q.Where("id = ?", id).template First<Row>();
  }

  Result<Row> Create(const Changes& changes, const std::string& created_by,
                     const std::optional<std::string>& merchant_id) override {
    auto master = detail::Connection(*Helper, database::kMaster);
    if (!master) return master.error();
    Row row;
    Status saved = (*master)->Transaction([&](sql::Tx& tx) -> Status {
      auto created = CreateIn(tx, changes, created_by, merchant_id);
      if (!created) return created.error();
      row = std::move(*created);
      return {};
    });
    if (!saved) return saved.error();
    activity_log()->LogCreate(Row::TableName(), Record(row), merchant_id);
    return row;
  }

  Result<Row> CreateIn(sql::Tx& tx, const Changes& changes, const std::string& created_by,
                       const std::optional<std::string>& merchant_id) override {
    if (!tenant().MayCreate(merchant_id)) return Err(ErrorKind::kForbidden, std::string(kSharedRowsForbidden));
    Row row;
    if (changes.fill) changes.fill(row);
    StampNew(row, created_by, merchant_id, sql::Now());
    if (Status named = detail::CheckReferencesOf<Rules>(tx, row); !named) return named.error();
    if constexpr (detail::HasBeforeInsert<Rules, Row>) {
      if (Status ready = Rules::BeforeInsert(tx, row, tenant()); !ready) return ready.error();
    }
    if (Status ready = detail::RunStep(changes.before, tx, row); !ready) return ready.error();
    auto inserted = tx.Insert(Row::TableName(), row.InsertValues(), row.DefaultedColumns());
    if (!inserted) return inserted.error();
    if (Status read = row.Assign(*inserted); !read) return read.error();
    if (Status done = detail::RunStep(changes.after, tx, row); !done) return done.error();
    return row;
  }

  Status CreateAllIn(sql::Tx& tx, std::vector<Row> rows, const std::string& created_by,
                     const std::optional<std::string>& merchant_id) override {
    if constexpr (detail::HasBeforeInsert<Rules, Row>) {
      return Err(std::string(Row::TableName()) + " rows are created one at a time, not together");
    } else {
      if (!tenant().MayCreate(merchant_id)) return Err(ErrorKind::kForbidden, std::string(kSharedRowsForbidden));
      if (rows.empty()) return {};
      const sql::Timestamp now = sql::Now();
      std::vector<std::vector<sql::Column>> values;
      values.reserve(rows.size());
      References named;
      for (Row& row : rows) {
        StampNew(row, created_by, merchant_id, now);
        if constexpr (detail::HasReferences<Rules, Row>) {
          for (Reference& reference : Rules::ReferencesOf(row)) named.push_back(std::move(reference));
        }
        values.push_back(row.InsertValues());
      }
      if (Status checked = CheckReferences(tx, named, merchant_id); !checked) return checked;
      auto inserted = tx.InsertRows(Row::TableName(), values);
      if (!inserted) return inserted.error();
      if (*inserted != static_cast<int64_t>(rows.size())) {
        return Err(std::string(Row::TableName()) + ": " + std::to_string(*inserted) + " of " +
                   std::to_string(rows.size()) + " rows inserted");
      }
      return {};
    }
  }

  Result<Row> Update(const std::string& id, const Changes& changes, const std::string& updated_by) override {
    auto master = detail::Connection(*Helper, database::kMaster);
    if (!master) return master.error();
    Row old_row;
    Row row;
    Status saved = (*master)->Transaction([&](sql::Tx& tx) -> Status {
      return Rewrite(tx, id, changes, updated_by, old_row, row);
    });
    if (!saved) return saved.error();
    activity_log()->LogUpdate(Row::TableName(), Record(old_row), Record(row), tenant().Merchant());
    return row;
  }

  Result<Row> UpdateIn(sql::Tx& tx, const std::string& id, const Changes& changes,
                       const std::string& updated_by) override {
    Row old_row;
    Row row;
    if (Status saved = Rewrite(tx, id, changes, updated_by, old_row, row); !saved) return saved.error();
    return row;
  }

  Status Delete(const std::string& id) override {
    auto master = detail::Connection(*Helper, database::kMaster);
    if (!master) return master.error();
    if constexpr (detail::HasBeforeDelete<Rules, Row>) {
      return (*master)->Transaction([&](sql::Tx& tx) -> Status {
        return Remove(tx, id, [&tx](const Row& row) { return Rules::BeforeDelete(tx, row); });
      });
    } else {
      return Remove(**master, id, [](const Row&) { return Status{}; });
    }
  }

 protected:
  Tenant tenant() const { return Tenant(AuthUser); }
  std::unique_ptr<ActivityLogUsecaseInterface> activity_log() const { return NewActivityLogUsecase(Helper, AuthUser); }

  helpers::HelperPtr Helper;
  domain::User AuthUser;

 private:
  // The columns every new row gets from its create: its merchant, its author
  // and the time, as created and as last updated.
  static void StampNew(Row& row, const std::string& created_by, const std::optional<std::string>& merchant_id,
                       const sql::Timestamp& now) {
    row.merchant_id = merchant_id;
    row.created_by = created_by;
    row.updated_by = created_by;
    detail::Stamp(row.created_on, now);
    detail::Stamp(row.updated_on, now);
  }

  // Merchant users: the own rows only where the resource lists no shared
  // rows, else the shared rows and the own ones.
  void scopeList(sql::Query& q, std::string_view column) const {
    if constexpr (detail::ListsOwnRowsOnly<Rules>) {
      tenant().ScopeOwn(q, column);
    } else {
      tenant().ScopeRead(q, column);
    }
  }

  // The scoped lookup of the row, its log entry (written on a connection of
  // its own, so the capture still sees the rows the delete takes with it),
  // the resource's step, then the delete by id. A failure after the entry
  // leaves the entry.
  template <class Step>
  Status Remove(sql::Executor& db, const std::string& id, const Step& before_delete) {
    auto q = db.template Model<Row>().Where("id = ?", id);
    tenant().ScopeWrite(q);
    auto found = q.template First<Row>();
    if (!found) return found.error();
    activity_log()->LogDelete(Row::TableName(), id, Record(*found), tenant().Merchant());
    if (Status ready = before_delete(*found); !ready) return ready;
    auto deleted = db.template Model<Row>().Where("id = ?", id).Delete();
    if (!deleted) return deleted.error();
    return {};
  }

  // The scoped lookup of the row, a copy as it was (`old_row`), the request's
  // columns and the audit columns set on it (`row`), written back whole by id.
  Status Rewrite(sql::Tx& tx, const std::string& id, const Changes& changes, const std::string& updated_by,
                 Row& old_row, Row& row) {
    auto q = tx.template Model<Row>().Where("id = ?", id);
    tenant().ScopeWrite(q);
    auto found = q.template First<Row>();
    if (!found) return found.error();
    old_row = *found;
    row = std::move(*found);
    if (changes.fill) changes.fill(row);
    row.updated_by = updated_by;
    detail::Stamp(row.updated_on, sql::Now());
    if (Status named = detail::CheckReferencesOf<Rules>(tx, row); !named) return named;
    if (Status ready = detail::RunStep(changes.before, tx, row); !ready) return ready;
    auto updated = tx.UpdateById(Row::TableName(), row.UpdateValues(), row.id);
    if (!updated) return updated.error();
    return detail::RunStep(changes.after, tx, row);
  }
};

}  // namespace usecases
