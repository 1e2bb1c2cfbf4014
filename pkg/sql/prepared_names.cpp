/*
 * Keeps a recency list of entries and a map from key to list position; both change together, and
 * names are not reused because the counter just grows.
 */
#include "pkg/sql/prepared_names.h"

namespace sql {

std::optional<std::string> PreparedNames::Find(const std::string& key) {
  auto found = by_key_.find(key);
  if (found == by_key_.end()) return std::nullopt;
  // Splicing moves the node without invalidating the iterator kept in by_key_.
  order_.splice(order_.begin(), order_, found->second);
  return found->second->name;
}

PreparedNames::Added PreparedNames::Add(const std::string& key) {
  Added added{"s" + std::to_string(++names_), std::nullopt};
  // With a limit of 0 the set is full while empty, and back() would have no entry.
  if (Full() && !order_.empty()) {
    added.evicted = order_.back().name;
    by_key_.erase(order_.back().key);
    order_.pop_back();
  }
  order_.push_front({key, added.name});
  by_key_[key] = order_.begin();
  return added;
}

void PreparedNames::Forget(const std::string& key) {
  auto found = by_key_.find(key);
  if (found == by_key_.end()) return;
  order_.erase(found->second);
  by_key_.erase(found);
}

}  // namespace sql
