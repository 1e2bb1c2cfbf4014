/*
 * Routes one caller's reads by the log position of that caller's last known write. Handing out the
 * master pool sets a flag, and Settle turns that flag into a call of KeepWrites, which raises the
 * position in memory first and then in Redis. RouteRead hands the position in memory to the route,
 * so a write counts for later reads only once it has been settled.
 */
#include "pkg/helpers/caller_helper.h"

#include <chrono>

namespace helpers {
namespace {

// KEYS[1] the login record, KEYS[2] the position beside it, ARGV[1] the new
// position (decimal). The position only grows, and lives as long as the record.
constexpr std::string_view kKeepPosition = R"lua(
local ttl = redis.call('PTTL', KEYS[1])
if ttl == -2 then return 0 end
local known = tonumber(redis.call('GET', KEYS[2]) or '0') or 0
if tonumber(ARGV[1]) <= known then return 1 end
if ttl > 0 then
  redis.call('SET', KEYS[2], ARGV[1], 'PX', ttl)
else
  redis.call('SET', KEYS[2], ARGV[1])
end
return 1
)lua";

// How long a write waits for a Redis replica to have its position.
constexpr std::chrono::milliseconds kReplicaWait{50};

}  // namespace

std::string WritePositionKey(std::string_view login_key) { return std::string(login_key) + ":wal"; }

CallerHelper::CallerHelper(HelperPtr service, std::string login_key, std::optional<database::WalPosition> wrote)
    : service_(std::move(service)), login_key_(std::move(login_key)), wrote_(wrote.value_or(0)) {}

std::shared_ptr<sql::Pool> CallerHelper::GetDB(const std::string& name) const {
  if (name == database::kMaster) master_used_ = true;
  return service_->GetDB(name);
}

Status CallerHelper::RouteRead(const database::ReadRoute::ReadWork& read, const bool* delivered) const {
  auto route = service_->ReadRouting();
  if (!route) return service_->RouteRead(read, delivered);
  const database::WalPosition wrote = wrote_;
  return route->Read(wrote == 0 ? std::nullopt : std::optional(wrote), read, delivered);
}

Status CallerHelper::Settle() {
  // Reads and clears the flag in one step, so a master pool handed out meanwhile counts for this
  // call or the next and is not lost.
  if (!master_used_.exchange(false)) return {};
  return KeepWrites();
}

Status CallerHelper::KeepWrites() const {
  auto route = service_->ReadRouting();
  if (!route) return {};
  auto position = route->WritePosition();
  if (!position) return position.error();
  if (!*position) return {};
  database::WalPosition known = wrote_;
  // Only ever raises the position: with 50 known and 80 new it stores 80, but if another thread
  // stores 90 first, the failed exchange reloads `known` as 90 and the loop ends.
  while (known < **position && !wrote_.compare_exchange_weak(known, **position)) {
  }
  if (login_key_.empty()) return {};

  const auto master = service_->GetRedis(database::kMaster);
  if (master == nullptr) return Err(std::string("redis connection \"") + database::kMaster + "\" is not available");
  const auto slave = service_->GetRedis(database::kSlave);
  const std::string position_key = WritePositionKey(login_key_);
  const std::string text = database::WalPositionText(**position);
  const std::vector<std::string_view> keys{login_key_, position_key};
  auto kept = slave != nullptr && !redis::SameServer(slave->options(), master->options())
                  ? master->EvalIntegerReplicated(kKeepPosition, keys, {text}, 1, kReplicaWait)
                  : master->EvalInteger(kKeepPosition, keys, {text});
  // Only a failed call is an error; the script's 0, for a login record that is gone, counts as
  // success.
  if (!kept) return kept.error();
  return {};
}

}  // namespace helpers
