#include "pkg/redis/client.h"

#include <hiredis/hiredis.h>

#include "pkg/redis/connection.h"

namespace redis {
namespace {

constexpr const char* kClosed = "redis: client is closed";

Error Unexpected(std::string_view command) { return Err("redis: unexpected reply to " + std::string(command)); }

std::string Text(const redisReply& reply) { return std::string(reply.str, reply.len); }

std::string Seconds(std::chrono::seconds expiry) { return std::to_string(expiry.count()); }

Status Done(const Result<Reply>& reply) {
  if (!reply) return reply.error();
  return {};
}

}  // namespace

Client::Client(Options options, std::shared_ptr<CommandStats> stats)
    : options_(std::move(options)), stats_(stats ? std::move(stats) : std::make_shared<CommandStats>()) {}

Client::~Client() = default;

Result<std::shared_ptr<Client>> Open(Options options, std::shared_ptr<CommandStats> stats) {
  std::shared_ptr<Client> client(new Client(std::move(options), std::move(stats)));
  if (Status ping = client->Ping(); !ping) return ping.error();
  return client;
}

Result<Client::Lease> Client::Acquire() {
  {
    std::lock_guard lock(pool_lock_);
    if (closed_) return Err(kClosed);
    if (!idle_.empty()) {
      Lease lease{std::move(idle_.back()), true};
      idle_.pop_back();
      return lease;
    }
  }
  auto dialled = Connection::Dial(options_);
  if (!dialled) return dialled.error();
  return Lease{std::move(dialled).value(), false};
}

void Client::Release(std::unique_ptr<Connection> connection) {
  std::lock_guard lock(pool_lock_);
  if (connection->dropped_by_server()) idle_.clear();
  if (closed_ || connection->broken() || idle_.size() >= options_.max_idle_connections) return;
  idle_.push_back(std::move(connection));
}

Result<Reply> Client::Run(const std::vector<std::string_view>& args) {
  stats_->commands.fetch_add(1, std::memory_order_relaxed);
  auto failed = [this](auto failure) {
    stats_->failures.fetch_add(1, std::memory_order_relaxed);
    return failure;
  };
  for (int attempt = 0;; ++attempt) {
    auto lease = Acquire();
    if (!lease) return failed(lease.error());
    Connection& connection = *lease->connection;
    auto reply = connection.Command(args);
    const bool stale = !reply && lease->reused && connection.dropped_by_server();
    Release(std::move(lease->connection));
    if (stale && attempt == 0) continue;
    if (!reply) return failed(std::move(reply));
    return reply;
  }
}

Status Client::Ping() {
  auto reply = Run({"PING"});
  if (!reply) return reply.error();
  if (reply.value()->type != REDIS_REPLY_STATUS) return Unexpected("PING");
  return {};
}

Result<std::optional<std::string>> Client::Get(std::string_view key) {
  auto reply = Run({"GET", key});
  if (!reply) return reply.error();
  const redisReply& r = *reply.value();
  if (r.type == REDIS_REPLY_NIL) return std::optional<std::string>();
  if (r.type != REDIS_REPLY_STRING) return Unexpected("GET");
  return std::optional<std::string>(Text(r));
}

Status Client::SetEx(std::string_view key, std::string_view value, std::chrono::seconds expiry) {
  const std::string seconds = Seconds(expiry);
  return Done(Run({"SET", key, value, "EX", seconds}));
}

Result<bool> Client::Expire(std::string_view key, std::chrono::seconds expiry) {
  const std::string seconds = Seconds(expiry);
  auto reply = Run({"EXPIRE", key, seconds});
  if (!reply) return reply.error();
  if (reply.value()->type != REDIS_REPLY_INTEGER) return Unexpected("EXPIRE");
  return reply.value()->integer == 1;
}

Result<int64_t> Client::SetRange(std::string_view key, int64_t offset, std::string_view value) {
  const std::string offset_text = std::to_string(offset);
  auto reply = Run({"SETRANGE", key, offset_text, value});
  if (!reply) return reply.error();
  if (reply.value()->type != REDIS_REPLY_INTEGER) return Unexpected("SETRANGE");
  return static_cast<int64_t>(reply.value()->integer);
}

Result<std::string> Client::GetRange(std::string_view key, int64_t start, int64_t end) {
  const std::string start_text = std::to_string(start);
  const std::string end_text = std::to_string(end);
  auto reply = Run({"GETRANGE", key, start_text, end_text});
  if (!reply) return reply.error();
  if (reply.value()->type != REDIS_REPLY_STRING) return Unexpected("GETRANGE");
  return Text(*reply.value());
}

Result<Reply> Client::Eval(std::string_view script, const std::vector<std::string_view>& keys,
                           const std::vector<std::string_view>& args) {
  const std::string key_count = std::to_string(keys.size());
  std::vector<std::string_view> command{"EVAL", script, key_count};
  command.insert(command.end(), keys.begin(), keys.end());
  command.insert(command.end(), args.begin(), args.end());
  return Run(command);
}

Result<int64_t> Client::EvalInteger(std::string_view script, const std::vector<std::string_view>& keys,
                                    const std::vector<std::string_view>& args) {
  auto reply = Eval(script, keys, args);
  if (!reply) return reply.error();
  if (reply.value()->type != REDIS_REPLY_INTEGER) return Unexpected("EVAL");
  return static_cast<int64_t>(reply.value()->integer);
}

Status Client::Del(std::string_view key) { return Done(Run({"DEL", key})); }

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
    if (r.element[i]->type != REDIS_REPLY_STRING) return Unexpected("EVAL");
    texts.push_back(Text(*r.element[i]));
  }
  return std::optional<std::vector<std::string>>(std::move(texts));
}

Result<std::vector<std::string>> Client::Scan(std::string_view pattern, int64_t count) {
  const std::string count_text = std::to_string(count);
  std::vector<std::string> keys;
  std::string cursor = "0";
  do {
    auto reply = Run({"SCAN", cursor, "MATCH", pattern, "COUNT", count_text});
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
  args.reserve(2 + 2 * fields.size());
  for (const auto& [field, value] : fields) {
    args.push_back(field);
    args.push_back(value);
  }
  return Done(Run(args));
}

Result<std::map<std::string, std::string>> Client::HGetAll(std::string_view key) {
  auto reply = Run({"HGETALL", key});
  if (!reply) return reply.error();
  const redisReply& r = *reply.value();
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
  std::vector<std::unique_ptr<Connection>> idle;
  {
    std::lock_guard lock(pool_lock_);
    closed_ = true;
    idle.swap(idle_);
  }
}

}  // namespace redis
