/*
 * Finds the address of a Redis master or replica by asking Sentinels one after another until one
 * gives a usable answer. Locate has Ask open a short-lived connection to each; Ask reads the
 * replica list when a replica is wanted, and otherwise, or when none is usable, asks for the
 * master. Failures are collected on the way and reach the caller only when no Sentinel gave an
 * address.
 */
#include "pkg/redis/sentinel.h"

#include <hiredis/hiredis.h>

#include <charconv>
#include <map>
#include <optional>
#include <string_view>

#include "pkg/redis/connection.h"

namespace redis {
namespace {

std::string Text(const redisReply& reply) { return std::string(reply.str, reply.len); }

Result<Address> ToAddress(std::string host, std::string_view port) {
  int number = 0;
  const auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), number);
  // The end check refuses trailing text such as "6379x"; 0 and 65536 fall outside the range.
  if (failure != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535) {
    return Err("unusable port \"" + std::string(port) + "\"");
  }
  return Address{std::move(host), number};
}

Result<Address> MasterOf(Connection& sentinel, const std::string& name) {
  auto reply = sentinel.Command({"SENTINEL", "get-master-addr-by-name", name});
  if (!reply) return reply.error();
  const redisReply& r = *reply.value();
  if (r.type == REDIS_REPLY_NIL) return Err("no master known by the name \"" + name + "\"");
  if (r.type != REDIS_REPLY_ARRAY || r.elements != 2 || r.element[0]->type != REDIS_REPLY_STRING ||
      r.element[1]->type != REDIS_REPLY_STRING) {
    return Err("unexpected reply to SENTINEL get-master-addr-by-name");
  }
  return ToAddress(Text(*r.element[0]), Text(*r.element[1]));
}

bool Up(std::string_view flags) {
  for (std::string_view down : {"s_down", "o_down", "disconnected"}) {
    // The flags are one comma-separated text, so a substring search finds "slave,s_down" to be
    // down.
    if (flags.find(down) != std::string_view::npos) return false;
  }
  return true;
}

// The first replica listed as up, if any.
Result<std::optional<Address>> ReplicaOf(Connection& sentinel, const std::string& name) {
  auto reply = sentinel.Command({"SENTINEL", "replicas", name});
  if (!reply) return reply.error();
  const redisReply& r = *reply.value();
  if (r.type != REDIS_REPLY_ARRAY) return Err("unexpected reply to SENTINEL replicas");
  for (size_t i = 0; i < r.elements; ++i) {
    const redisReply& entry = *r.element[i];
    if (entry.type != REDIS_REPLY_ARRAY) return Err("unexpected reply to SENTINEL replicas");
    std::map<std::string, std::string> fields;
    // Each entry is a flat list of alternating names and values; testing f + 1 keeps a last name
    // without a value from reading past the end.
    for (size_t f = 0; f + 1 < entry.elements; f += 2) {
      if (entry.element[f]->type == REDIS_REPLY_STRING && entry.element[f + 1]->type == REDIS_REPLY_STRING) {
        fields[Text(*entry.element[f])] = Text(*entry.element[f + 1]);
      }
    }
    if (!Up(fields["flags"])) continue;
    auto address = ToAddress(fields["ip"], fields["port"]);
    // A replica with an unusable port is passed over and the next one tried.
    if (address) return std::optional<Address>(std::move(*address));
  }
  return std::optional<Address>();
}

Result<Address> Ask(const SentinelOptions& options, const Address& at, Role role) {
  Options dial;
  dial.host = at.host;
  dial.port = at.port;
  // This is the Sentinels' own password; database stays 0, so Dial sends no SELECT.
  dial.password = options.password;
  dial.connect_timeout = options.timeout;
  dial.command_timeout = options.timeout;
  auto sentinel = Connection::Dial(dial);
  if (!sentinel) return sentinel.error();
  if (role == Role::kReplica) {
    auto replica = ReplicaOf(**sentinel, options.master_name);
    if (!replica) return replica.error();
    // An empty optional is no failure: the master is then asked for on the same connection.
    if (*replica) return std::move(**replica);
  }
  return MasterOf(**sentinel, options.master_name);
}

}  // namespace

Result<Address> Locate(const SentinelOptions& options, Role role) {
  std::string failures;
  for (const Address& sentinel : options.sentinels) {
    auto found = Ask(options, sentinel, role);
    if (found) return found;
    if (!failures.empty()) failures += "; ";
    failures += "sentinel " + sentinel.host + ":" + std::to_string(sentinel.port) + ": " + found.message();
  }
  // Still empty only when the loop had no Sentinel to ask, as each failed one adds its text.
  if (failures.empty()) failures = "no sentinel configured";
  return Err(ErrorKind::kUnavailable, "redis: no sentinel named the " +
                                          std::string(role == Role::kMaster ? "master" : "replica") + " of \"" +
                                          options.master_name + "\" (" + failures + ")");
}

}  // namespace redis
