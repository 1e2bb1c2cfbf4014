#include "internal/usecases/cost_component.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace usecases {

const ListingConfig& CostComponentRules::Listing() {
  static const ListingConfig listing{
      {"LEFT JOIN merchant ON cost_component.merchant_id=merchant.id"},
      {{"cost_component.name", "name", nullptr},
       {"cost_component.code", "code", nullptr},
       {"cost_component.inc", "inc", nullptr},
       {"cost_component.value", "value", nullptr},
       {"cost_component.component_type", "component_type", nullptr},
       {"merchant.id", "merchant_id", nullptr},
       {"cost_component.id", "id", nullptr}},
      ListingTotal::kKept,
  };
  return listing;
}

namespace {

// Serialises the position changes of one scope (a merchant's components, or
// the shared ones) until the transaction ends, so that two creates never
// take the same next position and two moves never swap from stale reads.
Status LockPositions(sql::Tx& tx, const std::optional<std::string>& merchant) {
  auto locked = tx.Exec("SELECT pg_advisory_xact_lock(hashtextextended(?, 0))",
                        {sql::Param("cost_component.inc:" + merchant.value_or(""))});
  if (!locked) return locked.error();
  return {};
}

}  // namespace

Status CostComponentRules::BeforeInsert(sql::Tx& tx, domain::CostComponent& row, const Tenant& tenant) {
  if (Status locked = LockPositions(tx, row.merchant_id); !locked) return locked;
  auto q = tx.Model<domain::CostComponent>().Select("COALESCE(MAX(inc),0) AS highest");
  tenant.ScopeWrite(q);
  auto highest = q.Rows();
  if (!highest) return highest.error();
  const std::optional<int64_t> position =
      highest->empty() ? std::nullopt : sql::Get<int64_t>(highest->front(), "highest");
  row.inc = static_cast<int32_t>(position.value_or(0) + 1);
  return {};
}

// With positions 1, 3, 5 and 8, moving 3 up selects 5 and 8, and the ascending order picks 5.
Status CostComponentUsecase::SortUp(const std::string& id) { return Move(id, "inc>?", "inc ASC"); }

// The descending order picks the nearest lower position: from 5, the candidates 3 and 1 give 3.
Status CostComponentUsecase::SortDown(const std::string& id) { return Move(id, "inc<?", "inc DESC"); }

Status CostComponentUsecase::Move(const std::string& id, const char* comparison, const char* order) {
  auto master = detail::Connection(*Helper, database::kMaster);
  if (!master) return master.error();
  return (*master)->Transaction([&](sql::Tx& tx) -> Status {
    auto lookup = tx.Model<domain::CostComponent>().Where("id=?", id);
    tenant().ScopeWrite(lookup);
    auto found = lookup.First<domain::CostComponent>();
    if (!found) return found.error();

    // The neighbours are the components of one merchant: the caller's, or for
    // the super-administrator the moved component's own. A shared component
    // (no merchant) compares against NULL and so has none.
    const std::optional<std::string> merchant = tenant().IsSuperAdmin() ? found->merchant_id : AuthUser.merchant_id;
    if (Status locked = LockPositions(tx, merchant); !locked) return locked;
    // Positions read before the lock may have moved since.
    auto moved = tx.Model<domain::CostComponent>().Where("id=?", id).First<domain::CostComponent>();
    if (!moved) return moved.error();
    auto neighbour = tx.Model<domain::CostComponent>()
                         .Where("merchant_id=?", merchant)
                         .Where(comparison, moved->inc)
                         .Order(order)
                         .First<domain::CostComponent>();
    if (!neighbour) {
      // No neighbour: the move is done without a change. Any other failure of
      // the read is the move's error, not a success that changed nothing.
      if (neighbour.kind() == ErrorKind::kNotFound) return {};
      return neighbour.error();
    }

    const std::string_view table = domain::CostComponent::TableName();
    auto first = tx.UpdateById(table, {{"inc", neighbour->inc}}, moved->id);
    if (!first) return first.error();
    auto second = tx.UpdateById(table, {{"inc", moved->inc}}, neighbour->id);
    if (!second) return second.error();
    return {};
  });
}

std::unique_ptr<CostComponentUsecaseInterface> NewCostComponentUsecase(helpers::HelperPtr helper,
                                                                       domain::User auth_user) {
  return std::make_unique<CostComponentUsecase>(std::move(helper), std::move(auth_user));
}

}  // namespace usecases
