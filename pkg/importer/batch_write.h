#pragma once
// The writing of one batch of validated records. In one transaction the
// handler's batch lock is taken (so no other import of rows this batch's
// duplicate tests could see runs its tests or inserts meanwhile), every
// record is tested for a duplicate, all in one query, and the new ones are inserted in order by the handler's
// InsertAll, in as few exchanges as it can. The duplicate tests all run
// before the first insert: they see the rows written before the batch, not
// the batch's own, so two equal rows of one batch are both written.
//
// When that transaction fails, the batch is written once more row by row,
// each row under a savepoint of its own, so that only the rows whose test or
// insert fails are refused, each with the database's text, and the rest is
// written. A failure of the transaction itself (begin, lock, savepoint,
// commit) refuses every row it would have written.
#include <string>
#include <vector>

#include "pkg/importer/handler.h"
#include "pkg/sql/pool.h"

namespace importer {

struct Written {
  enum class Outcome { kInserted, kDuplicate, kRefused };
  Outcome outcome = Outcome::kRefused;
  // kRefused: why, with the database's text ("could not be inserted: ...").
  std::string refusal{};
};

// The outcome of each record of `batch`, in its order.
std::vector<Written> WriteBatch(ImportHandler& handler, sql::Pool& database, const std::vector<RowPtr>& batch);

}  // namespace importer
