/*
 * Turns typed calls into Redis commands and checks that each reply has the expected shape before
 * copying its bytes out. A call builds its arguments as views and passes them to Run or RunInTurn,
 * and both go through Exchange, which leases a connection, sends, gives the connection back and
 * decides on one more attempt. Acquire, Dial, Release and Forsake share the idle list, the located
 * server and a generation number under pool_lock_, while network traffic happens outside that
 * lock. Replies own their memory, so texts are copied before a reply goes away.
 */
#include "pkg/redis/client.h"

#include <hiredis/hiredis.h>

#include "pkg/redis/connection.h"

namespace redis {
namespace {

constexpr const char* kClosed = "redis: client is closed";

Error Unexpected(std::string_view command) { return Err("redis: unexpected reply to " + std::string(command)); }

// Built from pointer and length, so values with zero bytes inside come through whole.
std::string Text(const redisReply& reply) { return std::string(reply.str, reply.len); }

std::string Seconds(std::chrono::seconds expiry) { return std::to_string(expiry.count()); }

// For commands whose reply carries nothing the caller needs: only a failure is passed on, and the
// reply's type is not looked at.
Status Done(const Result<Reply>& reply) {
  if (!reply) return reply.error();
  return {};
}

}  // namespace

// stats_ is never null after this, which lets Exchange count without a check.
Client::Client(Options options, std::shared_ptr<CommandStats> stats)
    : options_(std::move(options)), stats_(stats ? std::move(stats) : std::make_shared<CommandStats>()) {}

// Defined here because the header only declares Connection, and destroying idle_ needs the
// complete type.
Client::~Client() = default;

Result<std::shared_ptr<Client>> Open(Options options, std::shared_ptr<CommandStats> stats) {
  // The constructor is private and open to this friend, so std::make_shared could not call it.
  std::shared_ptr<Client> client(new Client(std::move(options), std::move(stats)));
  const std::vector<std::string_view> ping{"PING"};
  // Calls Exchange rather than Run, so a failure keeps its full text and on_unavailable is not
  // called. On success the connection normally stays in the pool for the first real command.
  auto reply = client->Exchange(std::span(&ping, 1), Client::Effect::kReads);
  if (!reply) return reply.error();
  if (reply->front()->type != REDIS_REPLY_STATUS) return Unexpected("PING");
  return client;
}

std::shared_ptr<Client> Unopened(Options options, std::shared_ptr<CommandStats> stats) {
  return std::shared_ptr<Client>(new Client(std::move(options), std::move(stats)));
}

// Returns a copy taken under the lock, since Dial may write host and port from another thread.
Options Client::options() const {
  std::lock_guard lock(pool_lock_);
  return options_;
}

// Takes the connection returned last, or dials a new one outside the lock so that a slow connect
// does not hold up other commands. The generation is read before dialling: if it is 3 here and
// another thread's Forsake makes it 4 meanwhile, Release sees the difference and closes this
// connection instead of pooling it.
Result<Client::Lease> Client::Acquire() {
  uint64_t generation = 0;
  {
    std::lock_guard lock(pool_lock_);
    if (closed_) return Err(kClosed);
    generation = generation_;
    if (!idle_.empty()) {
      Lease lease{std::move(idle_.back()), true, generation};
      idle_.pop_back();
      return lease;
    }
  }
  auto dialled = Dial();
  if (!dialled) return dialled.error();
  return Lease{std::move(dialled).value(), false, generation};
}

namespace {

// The role a server reports first in its ROLE reply: "master", "slave" or "sentinel".
Result<std::string> RoleOf(Connection& connection) {
  auto reply = connection.Command({"ROLE"});
  if (!reply) return reply.error();
  const redisReply& r = *reply.value();
  // The order of these tests matters: element[0] may be read only once the reply is known to be a
  // non-empty array.
  if (r.type != REDIS_REPLY_ARRAY || r.elements == 0 || r.element[0]->type != REDIS_REPLY_STRING) {
    return Unexpected("ROLE");
  }
  return Text(*r.element[0]);
}

}  // namespace

// Works on a copy of the options, so the lock is not held while the Sentinels or the server are
// contacted. Without discovery the configured address is used directly. With it, the address is
// looked up only when none is remembered, and is remembered only after the server has confirmed a
// fitting role.
Result<std::unique_ptr<Connection>> Client::Dial() {
  Options target;
  bool located = false;
  {
    std::lock_guard lock(pool_lock_);
    target = options_;
    located = located_;
  }
  if (!target.discovery) return Connection::Dial(target);
  if (!located) {
    auto found = Locate(target.discovery->sentinel, target.discovery->role);
    if (!found) return found.error();
    target.host = found->host;
    target.port = found->port;
  }
  auto dialled = Connection::Dial(target);
  if (!dialled) {
    // Forgetting the address makes the next attempt ask the Sentinels again instead of dialling
    // the same dead server.
    Forsake();
    return dialled.error();
  }
  // A Sentinel's view lags behind a failover: the server must say itself
  // that it is what it was found as.
  auto role = RoleOf(**dialled);
  if (!role) {
    Forsake();
    return role.error();
  }
  // A master also serves a client that asked for a replica, but a client that asked for the master
  // accepts nothing else.
  const bool fits = *role == "master" || (*role == "slave" && target.discovery->role == Role::kReplica);
  if (!fits) {
    Forsake();
    // The kind kUnavailable is what lets Exchange look up the server once more.
    return Err(ErrorKind::kUnavailable, "redis: the server found reports the role \"" + *role + "\"");
  }
  std::lock_guard lock(pool_lock_);
  // Several threads may dial at the same time; the first to get here sets the address and the
  // others leave it alone.
  if (!located_) {
    options_.host = target.host;
    options_.port = target.port;
    located_ = true;
  }
  return dialled;
}

void Client::Forsake() {
  // Declared before the lock guard, so it is destroyed after it: the connections are closed with
  // the lock already released.
  std::vector<std::unique_ptr<Connection>> idle;
  std::lock_guard lock(pool_lock_);
  idle.swap(idle_);
  located_ = false;
  ++generation_;
}

// Takes the lease by value, so each path that does not move the connection into idle_ closes it on
// return.
void Client::Release(Lease lease) {
  const Connection& connection = *lease.connection;
  // A server that cannot serve, or (with Sentinels) one that stopped
  // answering, may have been replaced: the next command looks again.
  if (connection.unserving() || (options_.discovery && connection.broken())) {
    Forsake();
    return;
  }
  std::lock_guard lock(pool_lock_);
  // A server that dropped one connection has probably dropped the other idle ones too. The
  // generation stays as it is, so connections in use may still be pooled when they come back.
  if (connection.dropped_by_server()) idle_.clear();
  if (closed_ || connection.broken() || lease.generation != generation_ ||
      idle_.size() >= options_.max_idle_connections) {
    return;
  }
  idle_.push_back(std::move(lease.connection));
}

// Makes at most two attempts, and counts one command and at most one failure however many attempts
// or commands it takes. Both `attempt > 0` tests keep the loop from running a third time.
Result<std::vector<Reply>> Client::Exchange(std::span<const std::vector<std::string_view>> commands,
                                            Effect effect) {
  stats_->commands.fetch_add(1, std::memory_order_relaxed);
  auto failed = [this](Error failure) {
    stats_->failures.fetch_add(1, std::memory_order_relaxed);
    return failure;
  };
  const bool discovered = options_.discovery.has_value();
  for (int attempt = 0;; ++attempt) {
    auto lease = Acquire();
    // Nothing was sent: with Sentinels, the server is looked up once more.
    if (!lease) {
      if (attempt > 0 || !discovered || lease.kind() != ErrorKind::kUnavailable) return failed(lease.error());
      continue;
    }
    Connection& connection = *lease->connection;
    std::vector<Reply> replies;
    replies.reserve(commands.size());
    std::optional<Error> failure;
    for (const auto& args : commands) {
      auto reply = connection.Command(args);
      if (!reply) {
        failure = reply.error();
        break;
      }
      replies.push_back(std::move(reply).value());
    }
    // These flags are read before Release, which takes the connection away and may destroy it;
    // `connection` must not be used after that.
    const bool stale = failure && lease->reused && connection.dropped_by_server();
    const bool refused = failure && connection.unserving();
    const bool lost = failure && connection.broken();
    Release(std::move(*lease));
    if (!failure) return replies;
    // Only while no command has run is the exchange tried again.
    const bool again =
        replies.empty() && (stale || (discovered && (refused || (lost && effect == Effect::kReads))));
    // A stale pooled connection allows a second attempt even for a write, while a lost one allows
    // it only for reads with Sentinels. An empty `replies` is needed in each case: if EVAL was
    // answered and the connection then failed on WAIT, `replies` holds one entry and the script is
    // not run twice.
    if (!again || attempt > 0) return failed(*failure);
  }
}

// The full message goes to the on_unavailable hook, if one is set, and the caller gets the fixed
// text. The hook runs on the calling thread, with no pool lock held.
Error Client::Told(Error failure) const {
  if (failure.kind != ErrorKind::kUnavailable) return failure;
  if (options_.on_unavailable) options_.on_unavailable(failure.message);
  return Err(ErrorKind::kUnavailable, std::string(kRedisUnavailable));
}

Result<Reply> Client::Run(const std::vector<std::string_view>& args, Effect effect) {
  // Views the single argument list as a span of one without copying it; success therefore means
  // exactly one reply, which front() relies on.
  auto replies = Exchange(std::span(&args, 1), effect);
  if (!replies) return Told(replies.error());
  return std::move(replies->front());
}

Result<std::vector<Reply>> Client::RunInTurn(const std::vector<std::vector<std::string_view>>& commands) {
  // Treated as writes, so a lost connection is never followed by a second sending.
  auto replies = Exchange(commands, Effect::kWrites);
  if (!replies) return Told(replies.error());
  return replies;
}

Status Client::Ping() {
  auto reply = Run({"PING"}, Effect::kReads);
  if (!reply) return reply.error();
  if (reply.value()->type != REDIS_REPLY_STATUS) return Unexpected("PING");
  return {};
}

Result<std::optional<std::string>> Client::Get(std::string_view key) {
  auto reply = Run({"GET", key}, Effect::kReads);
  if (!reply) return reply.error();
  const redisReply& r = *reply.value();
  // Nil means the key is missing; a key holding an empty text gives an empty string instead.
  if (r.type == REDIS_REPLY_NIL) return std::optional<std::string>();
  if (r.type != REDIS_REPLY_STRING) return Unexpected("GET");
  return std::optional<std::string>(Text(r));
}

Status Client::SetEx(std::string_view key, std::string_view value, std::chrono::seconds expiry) {
  const std::string seconds = Seconds(expiry);
  return Done(Run({"SET", key, value, "EX", seconds}, Effect::kWrites));
}

Result<bool> Client::Expire(std::string_view key, std::chrono::seconds expiry) {
  const std::string seconds = Seconds(expiry);
  auto reply = Run({"EXPIRE", key, seconds}, Effect::kWrites);
  if (!reply) return reply.error();
  if (reply.value()->type != REDIS_REPLY_INTEGER) return Unexpected("EXPIRE");
  // Redis answers 1 when the lifetime was set and 0 when there was no such key.
  return reply.value()->integer == 1;
}

Result<int64_t> Client::SetRange(std::string_view key, int64_t offset, std::string_view value) {
  const std::string offset_text = std::to_string(offset);
  auto reply = Run({"SETRANGE", key, offset_text, value}, Effect::kWrites);
  if (!reply) return reply.error();
  if (reply.value()->type != REDIS_REPLY_INTEGER) return Unexpected("SETRANGE");
  return static_cast<int64_t>(reply.value()->integer);
}

Result<std::string> Client::GetRange(std::string_view key, int64_t start, int64_t end) {
  const std::string start_text = std::to_string(start);
  const std::string end_text = std::to_string(end);
  auto reply = Run({"GETRANGE", key, start_text, end_text}, Effect::kReads);
  if (!reply) return reply.error();
  if (reply.value()->type != REDIS_REPLY_STRING) return Unexpected("GETRANGE");
  return Text(*reply.value());
}

Result<Reply> Client::Eval(std::string_view script, const std::vector<std::string_view>& keys,
                           const std::vector<std::string_view>& args) {
  // Kept in a local because `command` holds only views, and a temporary would be gone before Run
  // sends it. The count tells Redis where the keys end: two keys and one argument are sent as
  // EVAL, script, 2, key, key, argument.
  const std::string key_count = std::to_string(keys.size());
  std::vector<std::string_view> command{"EVAL", script, key_count};
  command.insert(command.end(), keys.begin(), keys.end());
  command.insert(command.end(), args.begin(), args.end());
  return Run(command, Effect::kWrites);
}

Result<int64_t> Client::EvalInteger(std::string_view script, const std::vector<std::string_view>& keys,
                                    const std::vector<std::string_view>& args) {
  auto reply = Eval(script, keys, args);
  if (!reply) return reply.error();
  if (reply.value()->type != REDIS_REPLY_INTEGER) return Unexpected("EVAL");
  return static_cast<int64_t>(reply.value()->integer);
}

Status Client::Del(std::string_view key) { return Done(Run({"DEL", key}, Effect::kWrites)); }

Result<std::optional<std::vector<std::string>>> Client::EvalTexts(std::string_view script,
                                                                  const std::vector<std::string_view>& keys,
                                                                  const std::vector<std::string_view>& args) {
  auto reply = Eval(script, keys, args);
  if (!reply) return reply.error();
  const redisReply& r = *reply.value();
  if (r.type == REDIS_REPLY_NIL) return std::optional<std::vector<std::string>>();
  if (r.type != REDIS_REPLY_ARRAY) return Unexpected("EVAL");
  std::vector<std::string> texts;
  texts.reserve(r.elements);
  for (size_t i = 0; i < r.elements; ++i) {
    // One element that is not a text, a nil included, fails the whole call rather than giving a
    // shortened list.
    if (r.element[i]->type != REDIS_REPLY_STRING) return Unexpected("EVAL");
    texts.push_back(Text(*r.element[i]));
  }
  return std::optional<std::vector<std::string>>(std::move(texts));
}

Result<int64_t> Client::EvalIntegerReplicated(std::string_view script, const std::vector<std::string_view>& keys,
                                              const std::vector<std::string_view>& args, int replicas,
                                              std::chrono::milliseconds timeout) {
  const std::string key_count = std::to_string(keys.size());
  std::vector<std::string_view> eval{"EVAL", script, key_count};
  eval.insert(eval.end(), keys.begin(), keys.end());
  eval.insert(eval.end(), args.begin(), args.end());
  const std::string replica_count = std::to_string(replicas);
  const std::string wait_ms = std::to_string(timeout.count());
  // WAIT covers the writes made on its own connection, so both commands must travel in one
  // exchange. If WAIT fails, the call reports an error although the script has already run.
  auto replies = RunInTurn({eval, {"WAIT", replica_count, wait_ms}});
  if (!replies) return replies.error();
  const redisReply& result = *replies.value()[0];
  if (result.type != REDIS_REPLY_INTEGER) return Unexpected("EVAL");
  // Only the type is checked: the number of replicas reached is not compared with `replicas`, so a
  // timeout still returns the script's result.
  if (replies.value()[1]->type != REDIS_REPLY_INTEGER) return Unexpected("WAIT");
  return static_cast<int64_t>(result.integer);
}

Result<std::vector<std::optional<std::string>>> Client::MGet(const std::vector<std::string_view>& keys) {
  std::vector<std::string_view> command{"MGET"};
  command.insert(command.end(), keys.begin(), keys.end());
  auto reply = Run(command, Effect::kReads);
  if (!reply) return reply.error();
  const redisReply& r = *reply.value();
  // Position is the only link between a value and its key, so a reply of another length is
  // refused.
  if (r.type != REDIS_REPLY_ARRAY || r.elements != keys.size()) return Unexpected("MGET");
  std::vector<std::optional<std::string>> values;
  values.reserve(keys.size());
  for (size_t i = 0; i < r.elements; ++i) {
    const redisReply& value = *r.element[i];
    if (value.type == REDIS_REPLY_NIL) {
      values.emplace_back();
    } else if (value.type == REDIS_REPLY_STRING) {
      values.emplace_back(Text(value));
    } else {
      return Unexpected("MGET");
    }
  }
  return values;
}


// Each step is a separate command and may use a different pooled connection, since the cursor is
// kept here and not in the connection.
Result<std::vector<std::string>> Client::Scan(std::string_view pattern, int64_t count) {
  const std::string count_text = std::to_string(count);
  std::vector<std::string> keys;
  std::string cursor = "0";
  // "0" both starts and ends the walk, so the test comes after the first step. A page may be empty
  // while the cursor is not yet "0", so an empty page does not stop the loop.
  do {
    auto reply = Run({"SCAN", cursor, "MATCH", pattern, "COUNT", count_text}, Effect::kReads);
    if (!reply) return reply.error();
    const redisReply& r = *reply.value();
    if (r.type != REDIS_REPLY_ARRAY || r.elements != 2 || r.element[0]->type != REDIS_REPLY_STRING ||
        r.element[1]->type != REDIS_REPLY_ARRAY)
      return Unexpected("SCAN");
    cursor = Text(*r.element[0]);
    const redisReply& page = *r.element[1];
    for (size_t i = 0; i < page.elements; ++i) {
      if (page.element[i]->type != REDIS_REPLY_STRING) return Unexpected("SCAN");
      keys.push_back(Text(*page.element[i]));
    }
  } while (cursor != "0");
  return keys;
}

Status Client::HSet(std::string_view key, const std::vector<std::pair<std::string, std::string>>& fields) {
  std::vector<std::string_view> args{"HSET", key};
  // Command name and key, then two arguments per field: three fields make 8. The views point into
  // `fields`, which outlives the call.
  args.reserve(2 + 2 * fields.size());
  for (const auto& [field, value] : fields) {
    args.push_back(field);
    args.push_back(value);
  }
  return Done(Run(args, Effect::kWrites));
}

Result<std::map<std::string, std::string>> Client::HGetAll(std::string_view key) {
  auto reply = Run({"HGETALL", key}, Effect::kReads);
  if (!reply) return reply.error();
  const redisReply& r = *reply.value();
  // The reply is a flat list of field, value, field, value, so four elements give two entries.
  // Refusing odd lengths keeps element[i + 1] inside the array.
  if (r.type != REDIS_REPLY_ARRAY || r.elements % 2 != 0) return Unexpected("HGETALL");
  std::map<std::string, std::string> fields;
  for (size_t i = 0; i < r.elements; i += 2) {
    if (r.element[i]->type != REDIS_REPLY_STRING || r.element[i + 1]->type != REDIS_REPLY_STRING)
      return Unexpected("HGETALL");
    fields[Text(*r.element[i])] = Text(*r.element[i + 1]);
  }
  return fields;
}

void Client::Close() {
  // Outlives the locked block below, so the connections are closed after the lock is released.
  // Those still in use are closed by Release, which checks closed_.
  std::vector<std::unique_ptr<Connection>> idle;
  {
    std::lock_guard lock(pool_lock_);
    closed_ = true;
    idle.swap(idle_);
  }
}

}  // namespace redis
