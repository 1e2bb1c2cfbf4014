#pragma once
// Where the service's reads go: to "slave", except while "slave" cannot be
// reached and, for a caller who has written, while "slave" has not yet
// replayed that caller's last write; then to "master". One route serves the
// whole process, so that what it learns of "slave" (how far it has replayed,
// whether it answers) costs one statement for many reads.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/database/wal_position.h"
#include "pkg/result/result.h"
#include "pkg/sql/pool.h"

namespace database {

struct ReadRouteTiming {
  // How long a replay position read from "slave" decides for every read.
  std::chrono::milliseconds replay_fresh{5};
  // How long reads leave "slave" alone after it could not be reached.
  std::chrono::milliseconds unreachable_rest{1000};
  // How long the connections that read the replay positions of a "slave"
  // spread over several standbys are kept: a standby that has come back is
  // read from within that time.
  std::chrono::milliseconds probe_life{1000};
};

class ReadRoute {
 public:
  using Pools = std::function<std::shared_ptr<sql::Pool>(const std::string& name)>;
  using ReadWork = std::function<Status(sql::Pool&)>;
  using Clock = std::chrono::steady_clock;

  using Timing = ReadRouteTiming;

  explicit ReadRoute(Pools pools, Timing timing = {});

  // "slave" is another server than "master" (another connection text):
  // only then is anything routed, and only then are write positions taken.
  bool Separate() const;

  // Runs `read` on the pool for a reader who last wrote at `seen` (nothing:
  // no write to wait for). A read that fails on a "slave" that then does not
  // answer (or that refuses for now) runs once more on "master", unless
  // `delivered` says some of its result has already left.
  Status Read(const std::optional<WalPosition>& seen, const ReadWork& read, const bool* delivered = nullptr);

  // After a write has committed: where the log of "master" ends, which every
  // later read of the writer must see; nothing, with nothing sent, when
  // "slave" is "master".
  Result<std::optional<WalPosition>> WritePosition();

 private:
  // The pool the read starts on.
  std::shared_ptr<sql::Pool> Choose(const std::optional<WalPosition>& seen);
  // From the replay position read at most `replay_fresh` ago, else read now
  // (by one reader at a time; the others decide on the position known).
  bool HasReplayed(const std::shared_ptr<sql::Pool>& slave, WalPosition seen);
  // How far "slave" has replayed: over the pool when it has one connection
  // text; when it has several (its connections spread over the standbys),
  // the least of the positions read over one connection per text, so that
  // the answer holds for whichever standby a read lands on. Nothing when no
  // connection is on a standby. Called by the one reader reading the
  // replay position.
  Result<std::optional<WalPosition>> ReadReplayed(const std::shared_ptr<sql::Pool>& slave);
  bool Resting();
  void Rest();
  // After `failure` on "slave": "slave" refuses for now or does not answer a
  // trivial statement.
  bool Unreachable(sql::Pool& slave, const Error& failure);

  Pools pools_;
  const Timing timing_;
  std::mutex lock_;  // guards the members below
  WalPosition replayed_ = 0;
  bool replays_all_ = false;  // "slave" is no standby
  std::optional<Clock::time_point> replay_read_;
  bool reading_replay_ = false;
  // The connections of ReadReplayed, one per text of `probed_`; only the
  // reader reading the replay position touches them.
  std::weak_ptr<sql::Pool> probed_;
  std::vector<std::shared_ptr<sql::Pool>> probes_;
  Clock::time_point probes_made_{};
  Clock::time_point rest_until_{};
};

}  // namespace database
