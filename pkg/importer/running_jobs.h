#pragma once
// The background jobs running in this process, by id, with the function that
// cancels each. The lock is held only around the map itself.
#include <optional>
#include <string>

#include "pkg/context/context.h"

namespace importer::running_jobs {

void Add(const std::string& job_id, context::CancelFunc cancel);
void Remove(const std::string& job_id);
std::optional<context::CancelFunc> Find(const std::string& job_id);

}  // namespace importer::running_jobs
