#pragma once
// The background jobs running in this process, by id, with the function that
// cancels each and the owner it was started for. The lock is held only around
// the map itself.
#include <optional>
#include <string>

#include "pkg/context/context.h"

namespace importer::running_jobs {

struct RunningJob {
  context::CancelFunc cancel;
  std::optional<std::string> owner;
};

void Add(const std::string& job_id, RunningJob job);
void Remove(const std::string& job_id);
std::optional<RunningJob> Find(const std::string& job_id);

}  // namespace importer::running_jobs
