#pragma once
// The lock an import batch of area rows takes before its duplicate tests,
// held until its transaction ends. A duplicate test sees the rows within the
// reach of the rows the import writes (Tenant::ScopeReach): a merchant's
// batch tests against the shared rows and its merchant's, a batch of shared
// rows (the super-administrator's) against the shared rows only. So each
// table has a lock for its shared rows and one per merchant:
//
//   - a merchant's batch holds the shared rows' lock in shared mode, then
//     its merchant's lock: batches of one merchant run one at a time, those
//     of different merchants side by side;
//   - a batch of shared rows holds the shared rows' lock alone, exclusively:
//     it waits for, and holds up, every other batch of the table.
//
// The locks are always taken in that order, so two batches never wait for
// each other. Creates through the API take no lock: only imports test for
// duplicates.
#include <optional>
#include <string>
#include <string_view>

#include "pkg/result/result.h"
#include "pkg/sql/tx.h"

namespace importers {

// `row_merchant`: the merchant the batch's rows are written with (none:
// shared rows).
Status LockImportBatch(sql::Tx& tx, std::string_view table, const std::optional<std::string>& row_merchant);

}  // namespace importers
