/*
 * Maps job ids to cancel functions behind one shared mutex; lookups may overlap, while changes
 * take it exclusively.
 */
#include "pkg/importer/running_jobs.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace importer::running_jobs {
namespace {

std::shared_mutex cancelMu;
std::map<std::string, context::CancelFunc> cancelFuncs;

}  // namespace

void Add(const std::string& job_id, context::CancelFunc cancel) {
  std::unique_lock lock(cancelMu);
  // An id already present gets the new function in place of the old.
  cancelFuncs[job_id] = std::move(cancel);
}

void Remove(const std::string& job_id) {
  std::unique_lock lock(cancelMu);
  cancelFuncs.erase(job_id);
}

std::optional<context::CancelFunc> Find(const std::string& job_id) {
  std::shared_lock lock(cancelMu);
  const auto it = cancelFuncs.find(job_id);
  if (it == cancelFuncs.end()) return std::nullopt;
  // Hands out a copy, so the caller can invoke it after the lock is released.
  return it->second;
}

}  // namespace importer::running_jobs
