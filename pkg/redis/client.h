#pragma once
// A thread-safe Redis client: a small pool of synchronous connections to one
// server, or to the server the Sentinels name (Options::discovery). Every
// command is sent on its own with binary-safe arguments; errors carry the
// server's own text, except a server that cannot be reached or cannot serve
// now: kind kUnavailable with the text kRedisUnavailable (the full text goes
// to Options::on_unavailable).
//
// After such a failure the idle connections are closed and, with Sentinels,
// the server is looked up again before the next command. A command that
// surely did not run (no connection could be made, or the server refused
// it as a replica) is tried once more on the server found then; a read is
// also tried once more after a lost connection. A write whose connection
// was lost is never sent again: it may have run, and the caller is told it
// failed.
// Every command, and every one that fails, is counted in the client's
// CommandStats.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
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

  // The options, with the server last found in `host` and `port` when the
  // Sentinels are asked.
  Options options() const;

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
  // EvalInteger, then WAIT on the same connection until `replicas` replicas
  // have the script's writes or `timeout` has passed (a write that the
  // replicas lack is still done: the wait only delays the answer).
  Result<int64_t> EvalIntegerReplicated(std::string_view script, const std::vector<std::string_view>& keys,
                                        const std::vector<std::string_view>& args, int replicas,
                                        std::chrono::milliseconds timeout);
  // MGET: the value of each key in order, std::nullopt for a key that does not exist.
  Result<std::vector<std::optional<std::string>>> MGet(const std::vector<std::string_view>& keys);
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
  friend std::shared_ptr<Client> Unopened(Options options, std::shared_ptr<CommandStats> stats);
  Client(Options options, std::shared_ptr<CommandStats> stats);

  struct Lease {
    std::unique_ptr<Connection> connection;
    bool reused = false;
    uint64_t generation = 0;  // of the pool when the connection was taken or dialled
  };

  enum class Effect { kReads, kWrites };

  // Exchange of commands that may write, told as Run tells its failures.
  Result<std::vector<Reply>> RunInTurn(const std::vector<std::vector<std::string_view>>& commands);
  // A failure of kind kUnavailable reported and told as kRedisUnavailable;
  // others as they are.
  Error Told(Error failure) const;

  // EVAL of a script, which may write.
  Result<Reply> Eval(std::string_view script, const std::vector<std::string_view>& keys,
                     const std::vector<std::string_view>& args);

  // Sends the commands one after the other on one pooled connection; the
  // replies in order, or the first failure. While no command has run, the
  // exchange is tried once more as the class comment says; a pooled
  // connection that the server had dropped (it restarted) is discarded with
  // the other idle ones and the exchange sent once more on a new connection.
  // Failures keep their full text.
  Result<std::vector<Reply>> Exchange(std::span<const std::vector<std::string_view>> commands, Effect effect);
  // Exchange, with a failure of kind kUnavailable reported and told as
  // kRedisUnavailable.
  Result<Reply> Run(const std::vector<std::string_view>& args, Effect effect);
  Result<Lease> Acquire();
  // A new connection to the server, found through the Sentinels first when
  // it has to be.
  Result<std::unique_ptr<Connection>> Dial();
  // Gives a connection back; one taken before the last Forsake is closed.
  void Release(Lease lease);
  // Closes the idle connections and, with Sentinels, forgets the server
  // found; connections in use are closed when they come back.
  void Forsake();

  Options options_;  // host and port guarded by pool_lock_
  const std::shared_ptr<CommandStats> stats_;
  bool located_ = false;
  uint64_t generation_ = 0;  // counts the Forsake calls
  mutable std::mutex pool_lock_;
  std::vector<std::unique_ptr<Connection>> idle_;
  bool closed_ = false;
};

// What a command is told when the server cannot be reached or cannot serve now.
inline constexpr std::string_view kRedisUnavailable = "redis unavailable, try again shortly";

// Connects to the server (AUTH with the password when it is not empty,
// SELECT of the database when it is not 0) and checks it answers PING; the
// error keeps its full text. `stats` (optional, typically NamedCommandStats)
// is where the client counts its commands, that PING included; without it
// the client keeps counts of its own.
Result<std::shared_ptr<Client>> Open(Options options, std::shared_ptr<CommandStats> stats = nullptr);

// A client that has not connected yet: its first command connects.
std::shared_ptr<Client> Unopened(Options options, std::shared_ptr<CommandStats> stats = nullptr);

}  // namespace redis
