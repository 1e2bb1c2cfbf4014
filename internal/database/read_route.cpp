/*
 * Picks the pool a read starts on and repeats the read on "master" when "slave" turns out to be
 * unreachable. Read asks Choose, which weighs the rest period and then, for a reader with a write
 * position, what HasReplayed knows. WritePosition yields the positions that callers later pass to
 * Read as `seen`. Readers share the replay state under lock_, which is not held while a statement
 * runs. Pools are looked up on each call, so reopened ones are picked up.
 */
#include "internal/database/read_route.h"

#include <algorithm>

#include "internal/database/connection_names.h"

namespace database {
namespace {

Error Missing(const char* name) { return Err(std::string("database connection \"") + name + "\" is not available"); }

}  // namespace

ReadRoute::ReadRoute(Pools pools, Timing timing) : pools_(std::move(pools)), timing_(timing) {}

bool ReadRoute::Separate() const {
  const auto master = pools_(kMaster);
  const auto slave = pools_(kSlave);
  return master && slave && master->Url() != slave->Url();
}

bool ReadRoute::Resting() {
  std::lock_guard guard(lock_);
  return Clock::now() < rest_until_;
}

void ReadRoute::Rest() {
  std::lock_guard guard(lock_);
  rest_until_ = Clock::now() + timing_.unreachable_rest;
  // Without this, a rest shorter than replay_fresh would end with the old reading still deciding.
  replay_read_.reset();
}

Result<std::optional<WalPosition>> ReadRoute::ReadReplayed(const std::shared_ptr<sql::Pool>& slave) {
  if (slave->Urls().size() == 1) return ReplayedWalPosition(*slave);
  const auto now = Clock::now();
  // A released pool locks to null and a reopened one is another object, so either gets new probes.
  if (probed_.lock() != slave || now - probes_made_ >= timing_.probe_life) {
    probes_.clear();
    for (size_t turn = 0; turn < slave->Urls().size(); ++turn) probes_.push_back(slave->Probe(turn));
    probed_ = slave;
    probes_made_ = now;
  }
  // With standbys at 900 and 700 the least is 700, and a reader who wrote at 800 goes to "master".
  std::optional<WalPosition> least;
  for (const auto& probe : probes_) {
    auto replayed = ReplayedWalPosition(*probe);
    if (!replayed) {
      probes_.clear();
      probed_.reset();
      return replayed.error();
    }
    // A text that finds no standby connects to the primary, which holds
    // every write.
    if (*replayed && (!least || **replayed < *least)) least = **replayed;
  }
  return least;
}

bool ReadRoute::HasReplayed(const std::shared_ptr<sql::Pool>& slave, WalPosition seen) {
  {
    std::lock_guard guard(lock_);
    const bool fresh = replay_read_ && Clock::now() - *replay_read_ < timing_.replay_fresh;
    // Until a first reading is in, replayed_ is 0, so a writer arriving meanwhile goes to
    // "master".
    if (fresh || reading_replay_) return replays_all_ || replayed_ >= seen;
    reading_replay_ = true;
  }
  auto replayed = ReadReplayed(slave);
  std::lock_guard guard(lock_);
  reading_replay_ = false;
  if (!replayed) {
    // Repeats the steps of Rest, which would lock lock_ a second time and deadlock here.
    rest_until_ = Clock::now() + timing_.unreachable_rest;
    replay_read_.reset();
    return false;
  }
  replay_read_ = Clock::now();
  replays_all_ = !replayed->has_value();
  // The latest reading, never raised by an earlier one: a standby that has
  // just come back may lag behind what the others had replayed.
  if (*replayed) replayed_ = **replayed;
  return replays_all_ || replayed_ >= seen;
}

std::shared_ptr<sql::Pool> ReadRoute::Choose(const std::optional<WalPosition>& seen) {
  auto slave = pools_(kSlave);
  auto master = pools_(kMaster);
  if (!slave || !master || master->Url() == slave->Url()) return slave ? slave : master;
  if (Resting()) return master;
  if (seen && !HasReplayed(slave, *seen)) return master;
  return slave;
}

bool ReadRoute::Unreachable(sql::Pool& slave, const Error& failure) {
  if (failure.kind == ErrorKind::kNotFound) return false;
  if (failure.kind == ErrorKind::kUnavailable) return true;
  // The statement itself may be at fault; if this trivial one succeeds, the read's own error
  // stands.
  return !slave.Raw("SELECT 1");
}

Status ReadRoute::Read(const std::optional<WalPosition>& seen, const ReadWork& read, const bool* delivered) {
  auto pool = Choose(seen);
  if (!pool) return Missing(kSlave);
  Status done = read(*pool);
  if (done || (delivered && *delivered)) return done;
  auto master = pools_(kMaster);
  if (!master || master == pool || master->Url() == pool->Url()) return done;
  if (!Unreachable(*pool, done.error())) return done;
  Rest();
  // The work starts again from its beginning, so it must tolerate a second run.
  return read(*master);
}

Result<std::optional<WalPosition>> ReadRoute::WritePosition() {
  if (!Separate()) return std::optional<WalPosition>();
  auto master = pools_(kMaster);
  if (!master) return Missing(kMaster);
  auto position = CurrentWalPosition(*master);
  if (!position) return position.error();
  return std::optional<WalPosition>(*position);
}

}  // namespace database
