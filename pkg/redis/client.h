#pragma once
// A thread-safe Redis client: a small pool of synchronous connections to one
// server. Every command is sent on its own with binary-safe arguments; errors
// carry the server's or the connection's own text. Every command, and every
// one that fails, is counted in the client's CommandStats.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/redis/command_stats.h"
#include "pkg/redis/options.h"
#include "pkg/redis/reply.h"
#include "pkg/result/result.h"

namespace redis {

class Connection;

class Client {
 public:
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const Options& options() const { return options_; }

  Status Ping();
  // The value of `key`; std::nullopt when the key does not exist.
  Result<std::optional<std::string>> Get(std::string_view key);
  // SET key value EX seconds.
  Status SetEx(std::string_view key, std::string_view value, std::chrono::seconds expiry);
  // EXPIRE; true when the key exists (and now has the new lifetime).
  Result<bool> Expire(std::string_view key, std::chrono::seconds expiry);
  // SETRANGE: writes `value` into the key's text at `offset`; the text's new length.
  Result<int64_t> SetRange(std::string_view key, int64_t offset, std::string_view value);
  // GETRANGE: the bytes of the key's text from `start` to `end`, both
  // included; empty past the end and for a missing key.
  Result<std::string> GetRange(std::string_view key, int64_t start, int64_t end);
  // EVAL of a script whose reply is an integer.
  Result<int64_t> EvalInteger(std::string_view script, const std::vector<std::string_view>& keys,
                              const std::vector<std::string_view>& args);
  // EVAL of a script whose reply is a list of texts; std::nullopt when the
  // script returns nil (false in Lua).
  Result<std::optional<std::vector<std::string>>> EvalTexts(std::string_view script,
                                                            const std::vector<std::string_view>& keys,
                                                            const std::vector<std::string_view>& args);
  Status Del(std::string_view key);
  // Walks SCAN from cursor 0 until the server returns 0, with MATCH `pattern`
  // and the COUNT hint, and returns every key seen (a key may come twice).
  // A failing step ends the walk with its error.
  Result<std::vector<std::string>> Scan(std::string_view pattern, int64_t count);
  Status HSet(std::string_view key, const std::vector<std::pair<std::string, std::string>>& fields);
  // All fields of the hash; empty when the key does not exist.
  Result<std::map<std::string, std::string>> HGetAll(std::string_view key);

  // Closes every idle connection; from now on every command fails with
  // "redis: client is closed". Commands already running finish.
  void Close();

 private:
  friend Result<std::shared_ptr<Client>> Open(Options options, std::shared_ptr<CommandStats> stats);
  Client(Options options, std::shared_ptr<CommandStats> stats);

  struct Lease {
    std::unique_ptr<Connection> connection;
    bool reused = false;
  };

  // Sends one command on a pooled connection. A pooled connection that the
  // server had dropped (it restarted) is discarded with the other idle ones
  // and the command is sent once more on a new connection.
  Result<Reply> Run(const std::vector<std::string_view>& args);
  Result<Reply> Eval(std::string_view script, const std::vector<std::string_view>& keys,
                     const std::vector<std::string_view>& args);
  Result<Lease> Acquire();
  void Release(std::unique_ptr<Connection> connection);

  const Options options_;
  const std::shared_ptr<CommandStats> stats_;
  std::mutex pool_lock_;
  std::vector<std::unique_ptr<Connection>> idle_;
  bool closed_ = false;
};

// Connects to the server (AUTH with the password when it is not empty,
// SELECT of the database when it is not 0) and checks it answers PING.
// `stats` (optional, typically NamedCommandStats) is where the client counts
// its commands, that PING included; without it the client keeps counts of
// its own.
Result<std::shared_ptr<Client>> Open(Options options, std::shared_ptr<CommandStats> stats = nullptr);

}  // namespace redis
