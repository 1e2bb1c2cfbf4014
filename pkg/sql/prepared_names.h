#pragma once
// The statements one database session keeps prepared: their names by
// statement key, at most `limit` of them. When room is needed, the statement
// used least recently makes way.
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

namespace sql {

class PreparedNames {
 public:
  explicit PreparedNames(size_t limit) : limit_(limit) {}

  // The name of a kept statement, which becomes the most recently used.
  std::optional<std::string> Find(const std::string& key);

  struct Added {
    std::string name;
    // The statement that made way for it, to be released on the server.
    std::optional<std::string> evicted;
  };
  // Keeps `key` under a new name, making way for it when all room is taken.
  Added Add(const std::string& key);
  // Forgets `key` (its statement no longer exists on the server).
  void Forget(const std::string& key);

  bool Full() const { return by_key_.size() >= limit_; }
  size_t size() const { return by_key_.size(); }

 private:
  struct Entry {
    std::string key;
    std::string name;
  };
  // Most recently used first.
  std::list<Entry> order_;
  std::unordered_map<std::string, std::list<Entry>::iterator> by_key_;
  size_t limit_;
  uint64_t names_ = 0;
};

}  // namespace sql
