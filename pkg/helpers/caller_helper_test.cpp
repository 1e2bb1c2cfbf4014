// A caller's write positions against the test servers and their replicas.
#include "pkg/helpers/caller_helper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "pkg/redis/test_server.h"
#include "tests/support/eventually.h"
#include "tests/support/fixed_stores.h"
#include "tests/support/replica.h"

namespace helpers {
namespace {

// A failed open is thrown because GoogleTest's ASSERT macros only work in functions returning
// void; an exception from SetUp is reported as a failure of the test.
std::shared_ptr<sql::Pool> OpenPool(const std::string& port) {
  auto pool = sql::Pool::Open("host=127.0.0.1 port=" + port + " user=postgres password=" +
                              support::Env("TEST_PG_PASSWORD") + " dbname=postgres");
  if (!pool) throw std::runtime_error(pool.message());
  return *pool;
}

// Only the port differs from the shared server's options, so both clients connect with otherwise
// equal settings.
std::shared_ptr<redis::Client> OpenRedis(const std::string& port) {
  redis::Options options = redis::testing::SharedServer();
  options.port = std::stoi(port);
  auto client = redis::Open(options);
  if (!client) throw std::runtime_error(client.message());
  return *client;
}

class CallerHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_REPLICAS();
    pools_->pools[database::kMaster] = OpenPool(support::Env("TEST_PG_PORT"));
    pools_->pools[database::kSlave] = OpenPool(support::Env("TEST_PG_REPLICA_PORT"));
    clients_->clients[database::kMaster] = OpenRedis(support::Env("TEST_REDIS_PORT"));
    clients_->clients[database::kSlave] = OpenRedis(support::Env("TEST_REDIS_REPLICA_PORT"));
    service_ = NewHelper(nullptr, pools_, nullptr, clients_);
    // The login record has to exist before a position can be kept: without it KeepWrites stores
    // nothing, as the end of the first test shows. Its 600 seconds are also the lifetime that test
    // expects on the position.
    ASSERT_TRUE(Master().SetEx(login_, "{}", std::chrono::seconds(600)));
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp stopped early. A null service_ means SetUp did not
    // get through the clients, so Master() might have nothing to dereference.
    if (!service_) return;
    (void)Master().Del(login_);
    (void)Master().Del(WritePositionKey(login_));
  }
  redis::Client& Master() { return *clients_->clients[database::kMaster]; }
  std::optional<std::string> Kept(const char* on = database::kMaster) {
    return clients_->clients[on]->Get(WritePositionKey(login_)).value();
  }

  std::shared_ptr<support::FixedDatabases> pools_ = std::make_shared<support::FixedDatabases>();
  std::shared_ptr<support::FixedRedis> clients_ = std::make_shared<support::FixedRedis>();
  HelperPtr service_;
  // The process id keeps apart the keys of test processes that run at the same time on one
  // machine.
  const std::string login_ = "session_login:caller-test-" + std::to_string(getpid()) + ":token";
};

TEST_F(CallerHelperTest, AWriteKeepsThePrimarysPositionBesideTheLoginOnBothRedisServers) {
  CallerHelper caller(service_, login_, std::nullopt);
  ASSERT_TRUE(caller.Settle());
  EXPECT_EQ(Kept(), std::nullopt) << "a request that was not handed master wrote nothing";

  const auto before = database::CurrentWalPosition(*pools_->pools[database::kMaster]).value();
  // Asking for the master pool is enough to count as a write: no statement runs here, yet Settle
  // must keep a position. The comparison below is "at least", since the primary may move on after
  // `before` was read.
  caller.GetDB(database::kMaster);
  ASSERT_TRUE(caller.Settle());
  const auto kept = Kept();
  ASSERT_TRUE(kept);
  EXPECT_GE(database::ParseWalPositionText(*kept).value(), before);
  // The reply waits a bounded time for the replica; a busy machine may need
  // longer, and the position still reaches it.
  EXPECT_TRUE(support::Eventually([&] { return Kept(database::kSlave) == kept; })) << "the Redis replica has it";
  // PTTL answers in milliseconds, so 600 seconds read as at most 600000, and the lower bound
  // leaves 10 seconds for the steps since SetUp. It also rules out the negative replies for a key
  // without expiry (-1) or a missing key (-2).
  const long long ttl = redis::testing::Raw(Master().options(), {"PTTL", WritePositionKey(login_)}).integer;
  EXPECT_GT(ttl, 590000);
  EXPECT_LE(ttl, 600000) << "the login record's lifetime";

  // The check relies on this number lying above the primary's real position, so that a plain
  // overwrite by KeepWrites would lower it and fail.
  ASSERT_TRUE(Master().SetEx(WritePositionKey(login_), "999999999999999", std::chrono::seconds(600)));
  ASSERT_TRUE(caller.KeepWrites());
  EXPECT_EQ(Kept(), "999999999999999") << "a kept position is never lowered";

  // Both keys go, so a position found afterwards could only have been written by this KeepWrites,
  // which still has to report success.
  ASSERT_TRUE(Master().Del(login_));
  ASSERT_TRUE(Master().Del(WritePositionKey(login_)));
  ASSERT_TRUE(caller.KeepWrites());
  EXPECT_EQ(Kept(), std::nullopt) << "nothing outlives the login";
}

TEST_F(CallerHelperTest, OneServerUnderBothNamesKeepsNothing) {
  // service_ shares this registry object, so swapping the pool after SetUp still reaches it. With
  // one server under both names, no replica can lag behind a write.
  pools_->pools[database::kSlave] = pools_->pools[database::kMaster];
  CallerHelper caller(service_, login_, std::nullopt);
  caller.GetDB(database::kMaster);
  ASSERT_TRUE(caller.Settle());
  EXPECT_EQ(Kept(), std::nullopt);
}

}  // namespace
}  // namespace helpers
