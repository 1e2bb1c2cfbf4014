#pragma once
// What this process's imports have done, for the metrics exposition:
// relaxed atomics, written by the imports as they go.
#include <atomic>
#include <cstdint>

namespace importer {

struct ImportStats {
  std::atomic<int64_t> running_jobs{0};  // background jobs at work
  // Data rows of every import, in a request or in a background job.
  std::atomic<uint64_t> rows_imported{0};
  std::atomic<uint64_t> rows_skipped{0};
  // Background jobs by how they ended: every row read ("completed"), a stop
  // request or the service's end ("stopped"), or either of them with a final
  // status that could not be written to the job store, even on a second try
  // ("failed": its record reads "stopped", interrupted, once its heartbeat
  // lapses).
  std::atomic<uint64_t> jobs_completed{0};
  std::atomic<uint64_t> jobs_stopped{0};
  std::atomic<uint64_t> jobs_failed{0};
};

// The counts of this process.
ImportStats& Stats();

// Carries one import's running counts into the process's row counts, adding
// what they grew by since the last call.
class RowCounter {
 public:
  void Update(int64_t imported, int64_t skipped);

 private:
  int64_t imported_ = 0;
  int64_t skipped_ = 0;
};

}  // namespace importer
