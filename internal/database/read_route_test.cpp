// The read route against the test server and its streaming replica.
#include "internal/database/read_route.h"

#include <gtest/gtest.h>

#include <map>

#include "internal/database/connection_names.h"
#include "tests/support/private_cluster.h"
#include "tests/support/test_env.h"

namespace database {
namespace {

std::string Url(const std::string& port, const std::string& password) {
  return "host=127.0.0.1 port=" + port + " user=postgres password=" + password + " dbname=postgres";
}

std::shared_ptr<sql::Pool> Open(const std::string& url) {
  auto pool = sql::Pool::Open(url);
  if (!pool) throw std::runtime_error(pool.message());
  return *pool;
}

// Where a read ran: "standby" on the replica, "primary" on the test server.
std::string Where(ReadRoute& route, const std::optional<WalPosition>& seen) {
  std::string where;
  Status read = route.Read(seen, [&](sql::Pool& db) -> Status {
    auto rows = db.Raw("SELECT CASE WHEN pg_is_in_recovery() THEN 'standby' ELSE 'primary' END AS role");
    if (!rows) return rows.error();
    where = *sql::Get<std::string>(rows->front(), "role");
    return {};
  });
  if (!read) return "failed: " + read.message();
  return where;
}

class ReadRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVERS();
    if (support::Env("TEST_PG_REPLICA_PORT").empty()) GTEST_SKIP() << "no replica (TEST_PG_REPLICA_PORT)";
    pools_[kMaster] = Open(Url(support::Env("TEST_PG_PORT"), support::Env("TEST_PG_PASSWORD")));
    pools_[kSlave] = Open(Url(support::Env("TEST_PG_REPLICA_PORT"), support::Env("TEST_PG_PASSWORD")));
  }

  ReadRoute Route(ReadRouteTiming timing = {}) {
    return ReadRoute([this](const std::string& name) { return pools_[name]; }, timing);
  }

  std::map<std::string, std::shared_ptr<sql::Pool>> pools_;
};

TEST_F(ReadRouteTest, AReaderWhoseWriteTheReplicaLacksReadsThePrimary) {
  ReadRoute route = Route();
  ASSERT_TRUE(route.Separate());
  auto written = route.WritePosition();
  ASSERT_TRUE(written.ok()) << written.message();
  ASSERT_TRUE(written->has_value());

  EXPECT_EQ(Where(route, std::nullopt), "standby") << "no write to wait for";
  EXPECT_EQ(Where(route, 0), "standby");
  EXPECT_EQ(Where(route, **written + (WalPosition{1} << 40)), "primary") << "a position the replica cannot have yet";
}

TEST_F(ReadRouteTest, AServerThatIsNoStandbyHoldsEveryWrite) {
  // Two pools on the primary under different connection texts: separate as
  // far as the route can tell, and the "slave" replays everything.
  pools_[kSlave] = Open(Url(support::Env("TEST_PG_PORT"), support::Env("TEST_PG_PASSWORD")) + " application_name=r");
  ReadRoute route = Route();
  ASSERT_TRUE(route.Separate());
  EXPECT_EQ(Where(route, ~WalPosition{0}), "primary");
  auto replayed = ReplayedWalPosition(*pools_[kSlave]);
  ASSERT_TRUE(replayed.ok()) << replayed.message();
  EXPECT_FALSE(replayed->has_value());
}

TEST_F(ReadRouteTest, ASlaveOverSeveralServersMustHaveReplayedOnEach) {
  // "slave" opens its connections on the primary and on the replica in
  // turn, its first (and only idle) one on the primary: a position only the
  // primary holds still sends the read to "master", as the next connection
  // of "slave" would be on the replica.
  const std::string password = support::Env("TEST_PG_PASSWORD");
  auto spread = sql::Pool::Open({Url(support::Env("TEST_PG_PORT"), password) + " application_name=r",
                                 Url(support::Env("TEST_PG_REPLICA_PORT"), password)});
  ASSERT_TRUE(spread) << spread.message();
  pools_[kSlave] = *spread;
  ReadRoute route = Route({.replay_fresh = std::chrono::milliseconds(0)});
  auto written = route.WritePosition();
  ASSERT_TRUE(written.ok()) << written.message();
  const auto pool_of = [&](const std::optional<WalPosition>& seen) {
    const sql::Pool* used = nullptr;
    Status read = route.Read(seen, [&](sql::Pool& db) -> Status {
      used = &db;
      auto rows = db.Raw("SELECT 1");
      if (!rows) return rows.error();
      return {};
    });
    EXPECT_TRUE(read) << read.message();
    return used == pools_[kMaster].get() ? kMaster : kSlave;
  };
  EXPECT_EQ(std::string(pool_of(**written + (WalPosition{1} << 40))), kMaster);
  EXPECT_EQ(std::string(pool_of(0)), kSlave);
}

// One server under both names: nothing is routed and no position is taken,
// so not a statement is sent (a closed pool would fail any).
TEST_F(ReadRouteTest, OneServerUnderBothNamesSendsNothingExtra) {
  pools_[kSlave] = pools_[kMaster];
  ReadRoute route = Route();
  EXPECT_FALSE(route.Separate());
  pools_[kMaster]->Close();
  auto written = route.WritePosition();
  ASSERT_TRUE(written.ok()) << written.message();
  EXPECT_FALSE(written->has_value());
}

TEST_F(ReadRouteTest, AReadFallsBackToThePrimaryOnlyWhenTheReplicaCannotBeReached) {
  auto cluster = std::make_unique<support::PrivateCluster>();
  pools_[kSlave] = Open(Url(std::to_string(cluster->Port()), cluster->Password()));
  ReadRoute route = Route({.replay_fresh = std::chrono::milliseconds(5), .unreachable_rest = std::chrono::hours(1)});

  int runs = 0;
  Status missing = route.Read(std::nullopt, [&](sql::Pool& db) -> Status {
    ++runs;
    auto rows = db.Raw("SELECT datname FROM pg_database WHERE datname = 'no such database'");
    if (!rows) return rows.error();
    if (rows->empty()) return Err(ErrorKind::kNotFound, "record not found");
    return {};
  });
  EXPECT_EQ(missing.error().kind, ErrorKind::kNotFound);
  EXPECT_EQ(runs, 1) << "no rows is an answer, not a failure to reach";

  Status bad = route.Read(std::nullopt, [](sql::Pool& db) -> Status {
    auto rows = db.Raw("SELECT no_such_column FROM pg_database");
    if (!rows) return rows.error();
    return {};
  });
  EXPECT_FALSE(bad.ok()) << "a failing statement on a replica that answers is not run again";

  cluster.reset();
  EXPECT_EQ(Where(route, std::nullopt), "primary");
  EXPECT_EQ(Where(route, std::nullopt), "primary") << "the unreachable replica is left alone";

  bool delivered = true;
  ReadRoute fresh = Route();
  auto gone = std::make_unique<support::PrivateCluster>();
  pools_[kSlave] = Open(Url(std::to_string(gone->Port()), gone->Password()));
  gone.reset();
  int tries = 0;
  Status streamed = fresh.Read(
      std::nullopt, [&](sql::Pool& db) -> Status {
        ++tries;
        auto rows = db.Raw("SELECT 1");
        if (!rows) return rows.error();
        return {};
      },
      &delivered);
  EXPECT_FALSE(streamed.ok());
  EXPECT_EQ(tries, 1) << "a read whose rows have begun to leave is not run again";
}

}  // namespace
}  // namespace database
