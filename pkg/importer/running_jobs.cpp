/*
 * Holds a process-wide map behind a reader-writer lock, which Add and Remove take exclusively
 * while Find calls may overlap.
 */
#include "pkg/importer/running_jobs.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace importer::running_jobs {
namespace {

std::shared_mutex cancelMu;
std::map<std::string, RunningJob> runningJobs;

}  // namespace

void Add(const std::string& job_id, RunningJob job) {
  std::unique_lock lock(cancelMu);
  // A second Add under the same id replaces the first.
  runningJobs[job_id] = std::move(job);
}

void Remove(const std::string& job_id) {
  std::unique_lock lock(cancelMu);
  runningJobs.erase(job_id);
}

std::optional<RunningJob> Find(const std::string& job_id) {
  std::shared_lock lock(cancelMu);
  const auto it = runningJobs.find(job_id);
  if (it == runningJobs.end()) return std::nullopt;
  // Returns a copy, usable after the lock is released.
  return it->second;
}

}  // namespace importer::running_jobs
