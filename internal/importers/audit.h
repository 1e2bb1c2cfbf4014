#pragma once
// The columns every imported area row gets from the importing user: its
// merchant (none when the user has none), creator and updater, and the time.
#include "internal/domain/user.h"
#include "internal/usecases/resource.h"
#include "pkg/sql/value.h"

namespace importers {

template <class Row>
void Audit(Row& row, const domain::User& user) {
  const sql::Timestamp now = sql::Now();
  row.merchant_id = user.merchant_id;
  row.created_by = user.id;
  row.updated_by = user.id;
  usecases::detail::Stamp(row.created_on, now);
  usecases::detail::Stamp(row.updated_on, now);
}

}  // namespace importers
