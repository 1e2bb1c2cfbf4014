#include "internal/usecases/login_records.h"

#include <mutex>

namespace usecases {
namespace {

// Shared by the scripts: the Redis time in milliseconds, and the index's own
// expiry set to its last member's, so that the index ends with its records
// (a member scored "inf" names a record without expiry: the index stays).
constexpr std::string_view kCommon = R"lua(
local function now_ms()
  local t = redis.call('TIME')
  return tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
end
local function settle(index)
  local last = redis.call('ZRANGE', index, -1, -1, 'WITHSCORES')
  if #last == 0 then return end
  if last[2] == 'inf' then
    redis.call('PERSIST', index)
  else
    redis.call('PEXPIREAT', index, last[2])
  end
end
)lua";

// KEYS: index, marker. Nil while the records made before the index are not
// indexed yet; otherwise the live members, latest expiry first.
constexpr std::string_view kTokens = R"lua(
if redis.call('EXISTS', KEYS[2]) == 0 then return false end
redis.call('ZREMRANGEBYSCORE', KEYS[1], '-inf', '(' .. now_ms())
return redis.call('ZREVRANGE', KEYS[1], 0, -1)
)lua";

// KEYS: record, index. ARGV: lifetime in seconds, token.
constexpr std::string_view kRenew = R"lua(
if redis.call('EXPIRE', KEYS[1], ARGV[1]) == 0 then
  redis.call('ZREM', KEYS[2], ARGV[2])
  return 0
end
redis.call('ZADD', KEYS[2], now_ms() + tonumber(ARGV[1]) * 1000, ARGV[2])
settle(KEYS[2])
return 1
)lua";

// KEYS: record, index. ARGV: value, lifetime in seconds, token. A refused
// SET ends the script with the server's own error text.
constexpr std::string_view kWrite = R"lua(
local set = redis.pcall('SET', KEYS[1], ARGV[1], 'EX', ARGV[2])
if type(set) == 'table' and set.err then return set end
local now = now_ms()
redis.call('ZREMRANGEBYSCORE', KEYS[2], '-inf', '(' .. now)
redis.call('ZADD', KEYS[2], now + tonumber(ARGV[2]) * 1000, ARGV[3])
settle(KEYS[2])
return 1
)lua";

// KEYS: record, index. ARGV: token.
constexpr std::string_view kRemove = R"lua(
redis.call('DEL', KEYS[1])
redis.call('ZREM', KEYS[2], ARGV[1])
return 1
)lua";

// KEYS: record, index. ARGV: token. Adds an existing record to its index,
// scored by its own expiry; 0 when the record has gone.
constexpr std::string_view kIndexExisting = R"lua(
local ttl = redis.call('PTTL', KEYS[1])
if ttl == -2 then return 0 end
local score = '+inf'
if ttl >= 0 then score = now_ms() + ttl end
redis.call('ZADD', KEYS[2], score, ARGV[1])
settle(KEYS[2])
return 1
)lua";

// KEYS: marker.
constexpr std::string_view kMark = "redis.call('SET', KEYS[1], '1') return 1";

std::string Script(std::string_view body) { return std::string(kCommon) + std::string(body); }

// One process indexes the existing records once; its other logins wait for it.
std::mutex& IndexingLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::string LoginRecordKey(std::string_view user_id, std::string_view token) {
  return std::string(kLoginRecordPrefix) + std::string(user_id) + ":" + std::string(token);
}

std::string LoginIndexKey(std::string_view user_id) { return std::string(kLoginIndexPrefix) + std::string(user_id); }

std::optional<LoginRecordName> ParseLoginRecordKey(std::string_view key) {
  if (!key.starts_with(kLoginRecordPrefix)) return std::nullopt;
  key.remove_prefix(kLoginRecordPrefix.size());
  const size_t colon = key.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == key.size()) return std::nullopt;
  if (key.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
  return LoginRecordName{std::string(key.substr(0, colon)), std::string(key.substr(colon + 1))};
}

Result<std::vector<std::string>> LoginRecords::Tokens(const std::string& user_id) {
  static const std::string script = Script(kTokens);
  const std::string index = LoginIndexKey(user_id);
  auto listed = redis_.EvalTexts(script, {index, kLoginIndexedMarker}, {});
  if (!listed) return listed.error();
  if (listed->has_value()) return std::move(**listed);

  if (Status indexed = IndexExistingRecords(); !indexed) return indexed.error();
  listed = redis_.EvalTexts(script, {index, kLoginIndexedMarker}, {});
  if (!listed) return listed.error();
  if (!listed->has_value()) return Err("redis: the marker of indexed login records vanished while indexing them");
  return std::move(**listed);
}

Result<bool> LoginRecords::Renew(const std::string& user_id, const std::string& token,
                                 std::chrono::seconds lifetime) {
  static const std::string script = Script(kRenew);
  const std::string seconds = std::to_string(lifetime.count());
  auto renewed = redis_.EvalInteger(script, {LoginRecordKey(user_id, token), LoginIndexKey(user_id)}, {seconds, token});
  if (!renewed) return renewed.error();
  return *renewed == 1;
}

Status LoginRecords::Write(const std::string& user_id, const std::string& token, std::string_view value,
                           std::chrono::seconds lifetime) {
  static const std::string script = Script(kWrite);
  const std::string seconds = std::to_string(lifetime.count());
  auto written =
      redis_.EvalInteger(script, {LoginRecordKey(user_id, token), LoginIndexKey(user_id)}, {value, seconds, token});
  if (!written) return written.error();
  return {};
}

Status LoginRecords::Remove(const std::string& user_id, const std::string& token) {
  auto removed = redis_.EvalInteger(kRemove, {LoginRecordKey(user_id, token), LoginIndexKey(user_id)}, {token});
  if (!removed) return removed.error();
  return {};
}

Status LoginRecords::RemoveKey(std::string_view key) {
  auto name = ParseLoginRecordKey(key);
  if (!name) return redis_.Del(key);
  return Remove(name->user_id, name->token);
}

Status LoginRecords::IndexExistingRecords() {
  static const std::string script = Script(kIndexExisting);
  std::lock_guard lock(IndexingLock());
  auto marked = redis_.Get(kLoginIndexedMarker);
  if (!marked) return marked.error();
  if (marked->has_value()) return {};

  auto keys = redis_.Scan(std::string(kLoginRecordPrefix) + "*", 1000);
  if (!keys) return keys.error();
  for (const std::string& key : *keys) {
    auto name = ParseLoginRecordKey(key);
    if (!name) continue;
    auto added = redis_.EvalInteger(script, {key, LoginIndexKey(name->user_id)}, {name->token});
    if (!added) return added.error();
  }
  auto marking = redis_.EvalInteger(kMark, {kLoginIndexedMarker}, {});
  if (!marking) return marking.error();
  return {};
}

}  // namespace usecases
