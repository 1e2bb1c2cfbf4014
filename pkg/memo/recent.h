#pragma once
// A bounded memo of a pure function of a text: the values computed from the
// texts seen last, keyed by the whole text (equal text, equal value). For
// work that a hot path repeats on the same input, such as decoding the login
// record or the token that every request of one login brings. Safe to use
// from many threads: the texts fall into shards, each with a lock of its own;
// a shard holds at most kTextsPerShard texts and starts afresh when full.
#include <array>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace memo {

template <class Value, size_t kShards = 16, size_t kTextsPerShard = 64>
class Recent {
 public:
  static constexpr size_t kCapacity = kShards * kTextsPerShard;

  std::optional<Value> Find(std::string_view text) {
    Shard& shard = ShardOf(text);
    std::lock_guard guard(shard.lock);
    auto found = shard.values.find(text);
    if (found == shard.values.end()) return std::nullopt;
    return found->second;
  }

  void Keep(std::string_view text, const Value& value) {
    Shard& shard = ShardOf(text);
    std::lock_guard guard(shard.lock);
    if (shard.values.size() >= kTextsPerShard) shard.values.clear();
    shard.values.try_emplace(std::string(text), value);
  }

  // How many texts are kept now.
  size_t Size() {
    size_t size = 0;
    for (Shard& shard : shards_) {
      std::lock_guard guard(shard.lock);
      size += shard.values.size();
    }
    return size;
  }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  struct Shard {
    std::mutex lock;
    std::unordered_map<std::string, Value, Hash, std::equal_to<>> values;
  };

  Shard& ShardOf(std::string_view text) { return shards_[Hash{}(text) % kShards]; }

  std::array<Shard, kShards> shards_;
};

}  // namespace memo
