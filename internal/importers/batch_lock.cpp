#include "internal/importers/batch_lock.h"

namespace importers {
namespace {

// The advisory lock of a table's shared rows (no merchant) or of one
// merchant's rows, in the given mode.
Status Lock(sql::Tx& tx, std::string_view table, const std::optional<std::string>& merchant, bool shared) {
  const std::string key = "import:" + std::string(table) + ":" + merchant.value_or("");
  auto locked = tx.Exec(shared ? "SELECT pg_advisory_xact_lock_shared(hashtextextended(?, 0))"
                               : "SELECT pg_advisory_xact_lock(hashtextextended(?, 0))",
                        {sql::Param(key)});
  if (!locked) {
    const std::string rows = merchant ? "merchant " + *merchant + "'s rows" : std::string("the shared rows");
    return Err("import lock of " + std::string(table) + " (" + rows + "): " + locked.message());
  }
  return {};
}

}  // namespace

Status LockImportBatch(sql::Tx& tx, std::string_view table, const std::optional<std::string>& row_merchant) {
  if (!row_merchant) return Lock(tx, table, std::nullopt, false);
  if (Status shared = Lock(tx, table, std::nullopt, true); !shared) return shared;
  return Lock(tx, table, row_merchant, false);
}

}  // namespace importers
