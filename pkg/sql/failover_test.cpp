// A pool whose URL names two servers of the test's own (libpq's multi-host
// form with target_session_attrs=read-write), one of them made read-only as
// a demoted primary would be: writes go to the writable one, and connections
// to a server that stopped taking writes or went away are not used again;
// a pool of several such URLs opens its connections with them in turn.
#include <gtest/gtest.h>

#include <vector>

#include "pkg/sql/pool.h"
#include "pkg/sql/tx.h"
#include "tests/support/private_cluster.h"

namespace sql {
namespace {

class MultiHostPool : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVERS();
    first_.emplace();
    second_.emplace();
    // One URL carries one password: the second server takes the first's.
    second_->SetPassword(first_->Password());
    for (auto* cluster : {&*first_, &*second_}) cluster->Exec("postgres", "CREATE TABLE note (body text)");
  }

  std::shared_ptr<Pool> Open() {
    const std::string url = "postgres://postgres:" + first_->Password() + "@127.0.0.1:" +
                            std::to_string(first_->Port()) + ",127.0.0.1:" + std::to_string(second_->Port()) +
                            "/postgres?target_session_attrs=read-write";
    auto pool = Pool::Open(url);
    if (!pool) throw std::runtime_error(pool.message());
    return *pool;
  }

  // The port of the server a write lands on, or the failure.
  static Result<int64_t> Write(Pool& pool, const std::string& body) {
    auto rows = pool.Raw("INSERT INTO note (body) VALUES (?) RETURNING inet_server_port() AS port", {body});
    if (!rows) return rows.error();
    return Get<int64_t>(rows->front(), "port").value_or(0);
  }

  std::optional<support::PrivateCluster> first_;
  std::optional<support::PrivateCluster> second_;
};

TEST_F(MultiHostPool, EachNewConnectionOpensWithTheNextText) {
  const auto url = [this](const support::PrivateCluster& head, const support::PrivateCluster& tail) {
    return "postgres://postgres:" + first_->Password() + "@127.0.0.1:" + std::to_string(head.Port()) +
           ",127.0.0.1:" + std::to_string(tail.Port()) + "/postgres";
  };
  auto opened = Pool::Open({url(*first_, *second_), url(*second_, *first_)});
  ASSERT_TRUE(opened) << opened.message();
  Pool& pool = **opened;
  // Each connection held while the next opens: first, second, first again.
  std::vector<std::unique_ptr<Tx>> held;
  std::vector<int64_t> ports;
  for (int i = 0; i < 3; ++i) {
    auto tx = pool.Begin();
    ASSERT_TRUE(tx) << tx.message();
    auto rows = (*tx)->Raw("SELECT inet_server_port() AS port");
    ASSERT_TRUE(rows) << rows.message();
    ports.push_back(Get<int64_t>(rows->front(), "port").value_or(0));
    held.push_back(std::move(*tx));
  }
  EXPECT_EQ(ports, (std::vector<int64_t>{first_->Port(), second_->Port(), first_->Port()}));
}

TEST_F(MultiHostPool, WritesPassAReadOnlyFirstServerBy) {
  first_->SetReadOnly(true);
  auto pool = Open();
  for (int i = 0; i < 3; ++i) {
    auto port = Write(*pool, "note " + std::to_string(i));
    ASSERT_TRUE(port) << port.message();
    EXPECT_EQ(*port, second_->Port());
  }
}

TEST_F(MultiHostPool, ADemotionDropsThePooledConnectionsAndTheNextWriteFindsTheNewPrimary) {
  second_->SetReadOnly(true);
  auto pool = Open();
  // Three connections sit idle in the pool, all to the first server.
  {
    auto a = pool->Begin();
    auto b = pool->Begin();
    auto c = pool->Begin();
    ASSERT_TRUE(a && b && c);
    for (auto* tx : {&*a, &*b, &*c}) ASSERT_TRUE((*tx)->Commit());
  }
  ASSERT_EQ(Write(*pool, "before").value(), first_->Port());

  first_->SetReadOnly(true);
  second_->SetReadOnly(false);
  // The write on a pooled connection meets the read-only server: it fails
  // as unavailable, naming no server, and takes the idle connections along.
  auto refused = Write(*pool, "during");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.kind(), ErrorKind::kUnavailable);
  EXPECT_EQ(refused.message(), kDatabaseUnavailable);
  auto moved = Write(*pool, "after");
  ASSERT_TRUE(moved) << moved.message();
  EXPECT_EQ(*moved, second_->Port());

  // A write inside a transaction begun READ ONLY is the caller's mistake,
  // not a demotion: it keeps its own failure.
  Status in_snapshot = pool->InSnapshot([](Executor& tx) { return Status(tx.Raw("INSERT INTO note VALUES ('x')").error()); });
  EXPECT_EQ(in_snapshot.kind(), ErrorKind::kInternal) << in_snapshot.message();
}

TEST_F(MultiHostPool, AServerThatWentAwayIsReplacedByTheOther) {
  second_->SetReadOnly(true);
  auto pool = Open();
  ASSERT_EQ(Write(*pool, "before").value(), first_->Port());
  first_->Stop();
  // No server takes writes: unavailable, as is a statement on the lost connection.
  for (int i = 0; i < 2; ++i) {
    auto refused = Write(*pool, "while down");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.kind(), ErrorKind::kUnavailable);
    EXPECT_EQ(refused.message(), kDatabaseUnavailable);
  }
  second_->SetReadOnly(false);
  auto moved = Write(*pool, "after");
  ASSERT_TRUE(moved) << moved.message();
  EXPECT_EQ(*moved, second_->Port());
}

}  // namespace
}  // namespace sql
