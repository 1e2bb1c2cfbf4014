/*
 * Keeps one shared counter object per name in a map behind a mutex, so callers asking for the same
 * name count together.
 */
#include "pkg/redis/command_stats.h"

#include <map>
#include <mutex>

namespace redis {
namespace {

struct Names {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<CommandStats>> stats;
};

Names& Registry() {
  static Names names;
  return names;
}

}  // namespace

std::shared_ptr<CommandStats> NamedCommandStats(const std::string& name) {
  Names& names = Registry();
  std::lock_guard guard(names.lock);
  auto& stats = names.stats[name];
  if (!stats) stats = std::make_shared<CommandStats>();
  return stats;
}

std::vector<std::pair<std::string, std::shared_ptr<CommandStats>>> AllNamedCommandStats() {
  Names& names = Registry();
  std::lock_guard guard(names.lock);
  // Copies the entries under the lock; the counters stay shared and may go on changing.
  return {names.stats.begin(), names.stats.end()};
}

}  // namespace redis
