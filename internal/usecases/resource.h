#pragma once
// The use-case machinery that the master-data resources share: unpaged list
// with exact filters, listing, read by id, create, update and delete, each
// scoped by the tenant rule and recorded in the activity log. A resource is a
// rules record naming its row type, its unpaged order and its listing; its use
// case is then a short declaration:
//
//   class ProvinceUsecaseInterface : public ResourceUsecaseInterface<domain::Province> {};
//   class ProvinceUsecase : public ResourceUsecase<ProvinceRules, ProvinceUsecaseInterface> { ... };
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/domain/user.h"
#include "internal/usecases/activity_log.h"
#include "internal/usecases/tenant.h"
#include "pkg/datatable/datatable.h"
#include "pkg/helpers/helpers.h"
#include "pkg/result/result.h"
#include "pkg/sql/pool.h"
#include "pkg/sql/tx.h"

namespace usecases {

// Exact-match filters of an unpaged list: (column, text) in the record's
// order; empty texts are left out by the caller.
using ExactFilters = std::vector<std::pair<std::string, std::string>>;

template <class Row>
struct RowsWithCount {
  std::vector<Row> rows;
  int64_t count = 0;
};

template <class RowT>
class ResourceUsecaseInterface {
 public:
  using Row = RowT;
  // Sets the columns a request writes on a new row (create) or on the row as
  // read (update).
  using Changes = std::function<void(Row&)>;

  virtual ~ResourceUsecaseInterface() = default;
  virtual Result<RowsWithCount<Row>> GetAll(const ExactFilters& filters) = 0;
  virtual Result<datatable::DataTableResponse> GetList(const datatable::DataTableRequest& request) = 0;
  virtual Result<Row> GetByID(const std::string& id) = 0;
  // Refused with kSharedRowsForbidden when the row would be shared (no
  // merchant) and the caller is not the super-administrator.
  virtual Result<Row> Create(const Changes& changes, const std::string& created_by,
                             const std::optional<std::string>& merchant_id) = 0;
  virtual Result<Row> Update(const std::string& id, const Changes& changes, const std::string& updated_by) = 0;
  virtual Status Delete(const std::string& id) = 0;
};

// The listing of a resource: base table joins and the configured columns.
struct ListingConfig {
  std::vector<std::string> joins;
  std::vector<datatable::DataTableColDef> columns;
};

namespace detail {

Result<std::shared_ptr<sql::Pool>> Connection(const helpers::HelperInterface& helper, const std::string& name);
// "2024-05-01 10:20:30.1234+07:00": the text form of a text time column.
std::string TimestampText(const sql::Timestamp& at);

// Sets the audit time of a change; a text column gets the text form.
template <class Member>
void Stamp(Member& member, const sql::Timestamp& at) {
  if constexpr (std::is_same_v<Member, std::optional<sql::Timestamp>>) {
    member = at;
  } else {
    member = TimestampText(at);
  }
}

}  // namespace detail

// Rules: `using Row`, `static std::string_view AllOrder()` and
// `static const ListingConfig& Listing()`.
template <class Rules, class Interface>
class ResourceUsecase : public Interface {
 public:
  using Row = typename Rules::Row;
  using Changes = typename Interface::Changes;

  ResourceUsecase(helpers::HelperPtr helper, domain::User auth_user)
      : Helper(std::move(helper)), AuthUser(std::move(auth_user)) {}

  Result<RowsWithCount<Row>> GetAll(const ExactFilters& filters) override {
    auto slave = detail::Connection(*Helper, "slave");
    if (!slave) return slave.error();
    auto q = (*slave)->template Model<Row>();
    tenant().ScopeRead(q);
    for (const auto& [column, text] : filters) q.Where(column + "=?", text);
    auto count = q.Count();
    if (!count) return count.error();
    auto rows = q.Order(std::string(Rules::AllOrder())).template Find<Row>();
    if (!rows) return rows.error();
    return RowsWithCount<Row>{std::move(*rows), *count};
  }

  Result<datatable::DataTableResponse> GetList(const datatable::DataTableRequest& request) override {
    auto slave = detail::Connection(*Helper, "slave");
    if (!slave) return datatable::DataTableResponse{};
    const ListingConfig& listing = Rules::Listing();
    auto q = (*slave)->template Model<Row>();
    for (const auto& join : listing.joins) q.Joins(join);
    tenant().ScopeRead(q, std::string(Row::TableName()) + ".merchant_id");
    return datatable::NewDatatable(std::move(q), request)->Render(listing.columns);
  }

  Result<Row> GetByID(const std::string& id) override {
    auto slave = detail::Connection(*Helper, "slave");
    if (!slave) return slave.error();
    auto q = (*slave)->template Model<Row>();
    tenant().ScopeRead(q);
    return q.Where("id = ?", id).template First<Row>();
  }

  Result<Row> Create(const Changes& changes, const std::string& created_by,
                     const std::optional<std::string>& merchant_id) override {
    if (!tenant().MayCreate(merchant_id)) return Err(std::string(kSharedRowsForbidden));
    auto master = detail::Connection(*Helper, "master");
    if (!master) return master.error();
    const sql::Timestamp now = sql::Now();
    Row row;
    changes(row);
    row.merchant_id = merchant_id;
    row.created_by = created_by;
    row.updated_by = created_by;
    detail::Stamp(row.created_on, now);
    detail::Stamp(row.updated_on, now);
    Status saved = (*master)->Transaction([&](sql::Tx& tx) -> Status {
      auto inserted = tx.Insert(Row::TableName(), row.InsertValues(), row.DefaultedColumns());
      if (!inserted) return inserted.error();
      return row.Assign(*inserted);
    });
    if (!saved) return saved.error();
    activity_log()->LogCreate(Row::TableName(), Record(row), merchant_id);
    return row;
  }

  Result<Row> Update(const std::string& id, const Changes& changes, const std::string& updated_by) override {
    auto master = detail::Connection(*Helper, "master");
    if (!master) return master.error();
    Row old_row;
    Row row;
    Status saved = (*master)->Transaction([&](sql::Tx& tx) -> Status {
      auto q = tx.template Model<Row>().Where("id = ?", id);
      tenant().ScopeWrite(q);
      auto found = q.template First<Row>();
      if (!found) return found.error();
      old_row = *found;
      row = std::move(*found);
      changes(row);
      row.updated_by = updated_by;
      detail::Stamp(row.updated_on, sql::Now());
      auto updated = tx.UpdateById(Row::TableName(), row.UpdateValues(), row.id);
      if (!updated) return updated.error();
      return {};
    });
    if (!saved) return saved.error();
    activity_log()->LogUpdate(Row::TableName(), Record(old_row), Record(row), tenant().Merchant());
    return row;
  }

  Status Delete(const std::string& id) override {
    auto master = detail::Connection(*Helper, "master");
    if (!master) return master.error();
    auto q = (*master)->template Model<Row>().Where("id = ?", id);
    tenant().ScopeWrite(q);
    auto found = q.template First<Row>();
    if (!found) return found.error();
    activity_log()->LogDelete(Row::TableName(), id, Record(*found), tenant().Merchant());
    auto deleted = (*master)->template Model<Row>().Where("id = ?", id).Delete();
    if (!deleted) return deleted.error();
    return {};
  }

 protected:
  Tenant tenant() const { return Tenant(AuthUser); }
  std::unique_ptr<ActivityLogUsecaseInterface> activity_log() const { return NewActivityLogUsecase(Helper, AuthUser); }

  helpers::HelperPtr Helper;
  domain::User AuthUser;
};

}  // namespace usecases
