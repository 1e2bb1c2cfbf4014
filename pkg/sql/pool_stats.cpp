/*
 * Keeps one process-wide map from name to shared statistics under a single mutex: the first
 * request for a name makes its entry, later ones share it, and listing returns a copy of the
 * pointers.
 */
#include "pkg/sql/pool_stats.h"

#include <map>
#include <mutex>

namespace sql {
namespace {

struct Names {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<PoolStats>> stats;
};

Names& Registry() {
  static Names names;
  return names;
}

}  // namespace

std::shared_ptr<PoolStats> NamedPoolStats(const std::string& name) {
  Names& names = Registry();
  std::lock_guard guard(names.lock);
  auto& stats = names.stats[name];
  if (!stats) stats = std::make_shared<PoolStats>();
  return stats;
}

std::vector<std::pair<std::string, std::shared_ptr<PoolStats>>> AllNamedPoolStats() {
  Names& names = Registry();
  std::lock_guard guard(names.lock);
  return {names.stats.begin(), names.stats.end()};
}

}  // namespace sql
