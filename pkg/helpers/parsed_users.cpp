/*
 * Each call works on the one shard its text hashes to, under that shard's lock.
 */
#include "pkg/helpers/parsed_users.h"

namespace helpers {

std::optional<domain::User> ParsedUsers::Find(std::string_view text) {
  Shard& shard = ShardOf(text);
  std::lock_guard guard(shard.lock);
  auto found = shard.users.find(text);
  if (found == shard.users.end()) return std::nullopt;
  // Returned as a copy, so the caller holds nothing inside the map once the lock is released.
  return found->second;
}

void ParsedUsers::Keep(std::string_view text, const domain::User& user) {
  Shard& shard = ShardOf(text);
  std::lock_guard guard(shard.lock);
  if (shard.users.size() >= kTextsPerShard) shard.users.clear();
  shard.users.try_emplace(std::string(text), user);
}

}  // namespace helpers
