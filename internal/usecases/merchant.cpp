/*
 * Loads the merchants within the caller's tenant scope and reduces them to id and name, passing a
 * connection or query error on unchanged.
 */
#include "internal/usecases/merchant.h"

#include "internal/database/connection_names.h"
#include "internal/domain/merchant.h"
#include "internal/usecases/resource.h"
#include "internal/usecases/tenant.h"

namespace usecases {

Result<std::vector<MerchantName>> VisibleMerchants(const helpers::HelperInterface& helper, const domain::User& caller) {
  auto slave = detail::Connection(helper, database::kSlave);
  if (!slave) return slave.error();
  auto q = (*slave)->Model<domain::Merchant>();
  // The scope applies to "id" because in this table the merchant is the row itself.
  Tenant(caller).ScopeOwn(q, "id");
  // The id breaks ties between equal names, so the order stays stable.
  auto merchants = q.Order("name ASC, id ASC").Find<domain::Merchant>();
  if (!merchants) return merchants.error();
  std::vector<MerchantName> names;
  names.reserve(merchants->size());
  for (domain::Merchant& merchant : *merchants) names.push_back({std::move(merchant.id), std::move(merchant.name)});
  return names;
}

}  // namespace usecases
