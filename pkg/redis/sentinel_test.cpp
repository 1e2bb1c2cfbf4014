// Clients that find their server through a Sentinel, against real
// redis-server and redis-sentinel processes of the test's own: a master, its
// replica and one Sentinel that declares a server down after 500 ms.
#include "pkg/redis/sentinel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pkg/redis/client.h"
#include "pkg/redis/test_server.h"

namespace redis {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;
using testing::PrivateSentinel;
using testing::PrivateServer;
using testing::Raw;

Options At(int port) {
  Options options;
  options.port = port;
  return options;
}

class SentinelDiscovery : public ::testing::Test {
 protected:
  SentinelDiscovery()
      : replica_({"--replicaof", "127.0.0.1", std::to_string(first_.port())}), sentinel_(first_.port()) {
    // A Sentinel that is down comes first: the next one is asked.
    sentinels_.sentinels = {{"127.0.0.1", testing::FreePort()}, {"127.0.0.1", sentinel_.port()}};
    sentinels_.master_name = "freight";
  }

  std::shared_ptr<Client> Found(Role role) {
    Options options;
    options.discovery = Options::Discovery{sentinels_, role};
    auto client = Open(options);
    if (!client) throw std::runtime_error("open through the sentinel: " + client.message());
    return *client;
  }

  PrivateServer first_;
  PrivateServer replica_;
  PrivateSentinel sentinel_;
  SentinelOptions sentinels_;
};

TEST_F(SentinelDiscovery, ClientsFollowTheMasterThroughAFailoverAndAStoppedMaster) {
  // The Sentinel learns of the replica from the master within a moment.
  ASSERT_TRUE(support::Eventually([&] {
    auto found = Locate(sentinels_, Role::kReplica);
    return found && found->port == replica_.port();
  }));
  auto master = Found(Role::kMaster);
  auto reader = Found(Role::kReplica);
  ASSERT_TRUE(master->SetEx("k", "one", 60s));
  EXPECT_EQ(master->options().port, first_.port());
  EXPECT_EQ(reader->options().port, replica_.port());
  EXPECT_TRUE(support::Eventually([&] {
    auto read = reader->Get("k");
    return read && *read == std::optional<std::string>("one");
  }));

  // A failover: the old master turns replica and refuses the pooled
  // connection's write (READONLY), and the client moves to the new master.
  ASSERT_EQ(Raw(At(sentinel_.port()), {"SENTINEL", "FAILOVER", "freight"}).text, "OK");
  ASSERT_TRUE(support::Eventually([&] { return sentinel_.MasterPort() == replica_.port(); }));
  ASSERT_TRUE(support::Eventually([&] { return Raw(At(first_.port()), {"INFO", "replication"}).text.find("role:slave") != std::string::npos; }, 30s));
  auto moved = master->SetEx("k", "two", 60s);
  EXPECT_TRUE(moved) << moved.message();
  EXPECT_EQ(master->options().port, replica_.port());
  EXPECT_EQ(Raw(At(replica_.port()), {"GET", "k"}).text, "two");

  // The new master stops: commands fail as unavailable, naming no server,
  // until the Sentinel has promoted the other one.
  replica_.Stop();
  auto failed = master->SetEx("k", "three", 60s);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.kind(), ErrorKind::kUnavailable);
  EXPECT_EQ(failed.message(), kRedisUnavailable);
  EXPECT_TRUE(support::Eventually([&] { return master->SetEx("k", "four", 60s).ok(); }, 20s));
  EXPECT_EQ(master->options().port, first_.port());
  EXPECT_EQ(Raw(At(first_.port()), {"GET", "k"}).text, "four");
  // No replica is up: the reader reads from the master.
  EXPECT_TRUE(support::Eventually([&] {
    auto read = reader->Get("k");
    return read && *read == std::optional<std::string>("four");
  }));
  EXPECT_EQ(reader->options().port, first_.port());
}

TEST(SentinelLocate, NoSentinelAnsweringIsUnavailableWithEachFailure) {
  SentinelOptions options;
  options.master_name = "freight";
  options.sentinels = {{"127.0.0.1", testing::FreePort()}, {"127.0.0.1", testing::FreePort()}};
  auto found = Locate(options, Role::kMaster);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.kind(), ErrorKind::kUnavailable);
  EXPECT_THAT(found.message(), HasSubstr(std::to_string(options.sentinels[0].port) + ": Connection refused; "));
  EXPECT_THAT(found.message(), HasSubstr(std::to_string(options.sentinels[1].port) + ": Connection refused)"));

  // A Sentinel that does not monitor the name.
  PrivateServer server;
  PrivateSentinel sentinel(server.port());
  options.sentinels = {{"127.0.0.1", sentinel.port()}};
  options.master_name = "other";
  EXPECT_THAT(Locate(options, Role::kMaster).message(), HasSubstr("no master known by the name \"other\""));
}

}  // namespace
}  // namespace redis
