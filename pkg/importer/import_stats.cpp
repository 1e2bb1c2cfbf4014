/*
 * Adds the growth of each import's counts to one process-wide set of counters.
 */
#include "pkg/importer/import_stats.h"

namespace importer {

ImportStats& Stats() {
  static ImportStats stats;
  return stats;
}

void RowCounter::Update(int64_t imported, int64_t skipped) {
  // Arguments are running totals: Update(100, 5) then Update(250, 5) adds 150 and 0.
  Stats().rows_imported.fetch_add(static_cast<uint64_t>(imported - imported_), std::memory_order_relaxed);
  Stats().rows_skipped.fetch_add(static_cast<uint64_t>(skipped - skipped_), std::memory_order_relaxed);
  imported_ = imported;
  skipped_ = skipped;
}

}  // namespace importer
