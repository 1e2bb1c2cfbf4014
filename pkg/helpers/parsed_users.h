#pragma once
// The users parsed from recent login records. Every guarded request has its
// login record parsed into the caller, and the requests of one login bring
// the same text each time; parsing it is a fair share of such a request. So
// the users of the texts seen last are kept, keyed by the whole text (equal
// text, equal user). Bounded: each shard holds a fixed number of texts and
// starts afresh when it is full.
#include <array>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "internal/domain/user.h"

namespace helpers {

class ParsedUsers {
 public:
  static constexpr size_t kShards = 16;
  static constexpr size_t kTextsPerShard = 64;

  std::optional<domain::User> Find(std::string_view text);
  void Keep(std::string_view text, const domain::User& user);

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  struct Shard {
    std::mutex lock;
    std::unordered_map<std::string, domain::User, Hash, std::equal_to<>> users;
  };

  Shard& ShardOf(std::string_view text) { return shards_[Hash{}(text) % kShards]; }

  std::array<Shard, kShards> shards_;
};

}  // namespace helpers
