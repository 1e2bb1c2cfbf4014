#pragma once
// The streaming replica of the test server (scripts/test-servers.sh starts
// it beside the primary, TEST_PG_REPLICA_PORT) and the Redis replica
// (TEST_REDIS_REPLICA_PORT): how far the replica has replayed, and pausing
// its replay so that it falls behind on purpose.
#include <libpq-fe.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "tests/support/eventually.h"
#include "tests/support/test_env.h"

namespace support {

inline bool HaveReplicas() {
  return !Env("TEST_PG_REPLICA_PORT").empty() && !Env("TEST_REDIS_REPLICA_PORT").empty();
}

#define REQUIRE_TEST_REPLICAS()                                                                    \
  REQUIRE_TEST_SERVERS();                                                                          \
  if (!::support::HaveReplicas()) GTEST_SKIP() << "test replicas not started (run the test command)"

// The first field of the first row of a query on the replica ("" for NULL).
inline std::string ReplicaScalar(const std::string& sql) {
  const std::string conninfo = "host=" + Env("TEST_PG_HOST") + " port=" + Env("TEST_PG_REPLICA_PORT") +
                               " user=" + Env("TEST_PG_USER") + " password=" + Env("TEST_PG_PASSWORD") +
                               " dbname=postgres";
  PGconn* conn = PQconnectdb(conninfo.c_str());
  PGresult* res = PQexec(conn, sql.c_str());
  const bool ok = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) > 0;
  std::string value = ok ? PQgetvalue(res, 0, 0) : "";
  std::string message = ok ? "" : std::string(PQerrorMessage(conn));
  PQclear(res);
  PQfinish(conn);
  if (!ok) throw std::runtime_error("replica: " + sql + ": " + message);
  return value;
}

// Waits until the replica has replayed everything the primary has written so far.
inline void AwaitReplay(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const std::string written = Scalar("postgres", "SELECT pg_current_wal_lsn()");
  if (!Eventually([&] { return ReplicaScalar("SELECT pg_last_wal_replay_lsn() >= '" + written + "'") == "t"; },
                  limit)) {
    throw std::runtime_error("the replica did not replay " + written);
  }
}

// Replay stopped on the replica for the object's life (it still receives
// the log, and answers reads from what it had replayed).
class PausedReplay {
 public:
  PausedReplay() { ReplicaScalar("SELECT pg_wal_replay_pause()::text"); }
  ~PausedReplay() {
    try {
      Resume();
    } catch (const std::exception&) {
    }
  }
  PausedReplay(const PausedReplay&) = delete;
  PausedReplay& operator=(const PausedReplay&) = delete;

  void Resume() { ReplicaScalar("SELECT pg_wal_replay_resume()::text"); }
};

}  // namespace support
