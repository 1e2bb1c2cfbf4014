// The service over stores that go away and come back elsewhere: PostgreSQL
// named through a "hosts" list, Redis found through a Sentinel. A store that
// cannot be reached answers 503 with Retry-After and a text that names no
// server; a Sentinel failover is followed without a configuration edit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

#include "pkg/redis/test_server.h"
#include "tests/support/api_process.h"
#include "tests/support/envelope.h"
#include "tests/support/eventually.h"
#include "tests/support/login.h"
#include "tests/support/private_cluster.h"
#include "tests/support/seeded_service.h"

namespace {

using nlohmann::json;
using redis::testing::PrivateSentinel;
using redis::testing::PrivateServer;
using redis::testing::Raw;
using namespace std::chrono_literals;

constexpr const char* kDatabaseUnavailable = "database unavailable, try again shortly";
constexpr const char* kRedisUnavailable = "redis unavailable, try again shortly";

redis::Options At(int port) {
  redis::Options options;
  options.port = port;
  return options;
}

// A seeded database on a cluster of the test's own, named by "hosts".
class Stores : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVERS();
    cluster_.emplace();
    cluster_->Exec("postgres", "CREATE DATABASE freight");
    cluster_->Exec("freight", support::ReadFile(support::Env("TEST_SCHEMA")));
    cluster_->Exec("freight", support::ReadFile(support::Env("TEST_SEED")));
    settings_ = support::TestSettings("freight", support::FreePort());
    settings_["database"]["username"] = "postgres";
    settings_["database"]["password"] = cluster_->Password();
    settings_["database"]["master"] = {{"hosts", {Address(cluster_->Port())}}, {"ssl", "disable"}};
    settings_["database"]["slave"] = {{"hosts", {Address(cluster_->Port())}}, {"ssl", "disable"}};
    settings_["database"]["statement_timeout"] = 5;
  }

  static std::string Address(int port) { return "127.0.0.1:" + std::to_string(port); }

  std::string LogIn() { return support::Login(*api_, "admin@veyra.local", "admin12345"); }
  support::HttpReply LoginReply() {
    return api_->Client().Post("/login", json{{"email", "admin@veyra.local"}, {"password", "admin12345"}}.dump());
  }
  static std::map<std::string, std::string> Bearer(const std::string& token) {
    return {{"Authorization", "Bearer " + token}};
  }
  support::HttpReply List(const std::string& token) { return api_->Client().Get("/master-data/provinces/", Bearer(token)); }

  // A reply of an unreachable store.
  static void ExpectUnavailable(const support::HttpReply& reply, const std::string& message, int port) {
    EXPECT_EQ(reply.status, 503) << reply.body;
    EXPECT_EQ(reply.Header("Retry-After"), "2");
    EXPECT_EQ(support::Envelope(reply)["success"], false);
    EXPECT_EQ(support::Message(reply), message);
    EXPECT_EQ(reply.body.find(std::to_string(port)), std::string::npos) << reply.body;
  }

  std::optional<support::PrivateCluster> cluster_;
  json settings_;
  std::optional<support::ApiProcess> api_;
};

TEST_F(Stores, AStoppedDatabaseAnswers503AndAReloadToAServerThatIsDownKeepsServing) {
  api_.emplace(settings_);
  const std::string token = LogIn();
  ASSERT_EQ(List(token).status, 200);

  cluster_->Stop();
  ExpectUnavailable(List(token), kDatabaseUnavailable, cluster_->Port());
  ExpectUnavailable(LoginReply(), kDatabaseUnavailable, cluster_->Port());
  // libpq's own text, with the server it names, is in the log.
  EXPECT_TRUE(api_->WaitFor(api_->Root() / "logs" / "db.log", [&](const std::string& log) {
    return log.find("Connection refused") != std::string::npos &&
           log.find(std::to_string(cluster_->Port())) != std::string::npos;
  }));

  // A reload naming a server that does not answer keeps the instance up.
  json elsewhere = settings_;
  elsewhere["database"]["master"]["hosts"] = {Address(support::FreePort())};
  api_->WriteConfig(elsewhere);
  ASSERT_TRUE(api_->WaitFor(api_->Root() / "logs" / "app.log", [](const std::string& log) {
    return log.find("Reload Connecting Database Done") != std::string::npos;
  }));
  EXPECT_EQ(api_->Client().Get("/ping").status, 200);
  EXPECT_EQ(List(token).status, 503);

  cluster_->Start();
  api_->WriteConfig(settings_);
  EXPECT_TRUE(support::Eventually([&] { return List(token).status == 200; }));
}

// Redis as a master, its replica and a Sentinel, all of the test's own.
class SentinelStores : public Stores {
 protected:
  SentinelStores() : replica_({"--replicaof", "127.0.0.1", std::to_string(first_.port())}), sentinel_(first_.port()) {}

  void StartService() {
    settings_["redis"] = {{"master", json::object()},
                          {"slave", json::object()},
                          {"sentinel", {{"addresses", {Address(sentinel_.port())}}, {"master_name", "freight"}}}};
    api_.emplace(settings_);
  }

  // Never promoted, so that a stopped master stays without successor.
  PrivateServer first_{{"--replica-priority", "0"}};
  PrivateServer replica_;
  PrivateSentinel sentinel_;
};

TEST_F(SentinelStores, LoginsFollowAFailoverAndAMasterThatIsGoneAnswers503) {
  // The Sentinel has seen the replica before the service asks for it.
  ASSERT_TRUE(support::Eventually([&] {
    return Raw(At(sentinel_.port()), {"INFO", "sentinel"}).text.find("slaves=1") != std::string::npos;
  }));
  StartService();
  const std::string before = LogIn();
  ASSERT_EQ(List(before).status, 200);

  // After the failover the old master refuses the write as a replica: the
  // service looks again and the login lands on the new master.
  ASSERT_EQ(Raw(At(sentinel_.port()), {"SENTINEL", "FAILOVER", "freight"}).text, "OK");
  ASSERT_TRUE(support::Eventually([&] {
    return Raw(At(first_.port()), {"INFO", "replication"}).text.find("role:slave") != std::string::npos;
  }, 30s));
  const std::string token = LogIn();
  EXPECT_EQ(Raw(At(replica_.port()), {"EXISTS", "session_login:" + std::string(support::seed::kAdminUser) + ":" + token}).integer, 1);
  ASSERT_TRUE(support::Eventually([&] {
    return Raw(At(first_.port()), {"DBSIZE"}).integer == Raw(At(replica_.port()), {"DBSIZE"}).integer;
  }));

  // The new master goes, and the old one may not take over (its replica
  // priority is 0): logins and
  // logouts answer 503, while the guard still reads the record on the
  // replica, so the token keeps working and is not reported logged out.
  replica_.Stop();
  ExpectUnavailable(LoginReply(), kRedisUnavailable, replica_.port());
  auto logout = api_->Client().Post("/logout", "", Bearer(token));
  ExpectUnavailable(logout, kRedisUnavailable, replica_.port());
  EXPECT_EQ(logout.Header("Set-Cookie"), "");
  // The guard's "slave" may still be the server that went: it looks again
  // through the Sentinel, which names the remaining replica.
  EXPECT_TRUE(support::Eventually([&] { return List(token).status == 200; }));
  EXPECT_EQ(Raw(At(first_.port()), {"EXISTS", "session_login:" + std::string(support::seed::kAdminUser) + ":" + token}).integer, 1);

  // With no Redis at all the guard cannot tell a valid token: 503, not 401.
  first_.Stop();
  ExpectUnavailable(List(token), kRedisUnavailable, first_.port());
}

}  // namespace
