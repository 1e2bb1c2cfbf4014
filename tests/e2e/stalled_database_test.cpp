// A database that stops answering (its processes frozen with SIGSTOP) costs
// requests no more than the statement time limit, and the service works
// again once the database does. The database is a cluster of the test's own,
// so that the other tests of the run are not stalled with it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/api_process.h"
#include "tests/support/envelope.h"
#include "tests/support/login.h"
#include "tests/support/private_cluster.h"

namespace {

using nlohmann::json;

// The service over a seeded database of a private cluster, with a statement
// time limit of 2 s and the given further "database" settings, logged in as
// the super-administrator.
class StalledDatabase : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_TEST_SERVERS(); }

  void Start(const json& database_settings = json::object()) {
    cluster_.Exec("postgres", "CREATE DATABASE freight");
    cluster_.Exec("freight", support::ReadFile(support::Env("TEST_SCHEMA")));
    cluster_.Exec("freight", support::ReadFile(support::Env("TEST_SEED")));
    auto settings = support::TestSettings("freight", support::FreePort());
    const json pg = {{"host", "127.0.0.1"}, {"port", cluster_.Port()}, {"ssl", "disable"}};
    settings["database"]["username"] = "postgres";
    settings["database"]["password"] = cluster_.Password();
    settings["database"]["master"] = pg;
    settings["database"]["slave"] = pg;
    settings["database"]["statement_timeout"] = 2;
    settings["database"].update(database_settings);
    api_.emplace(settings);
    auth_ = {{"Authorization", "Bearer " + support::Login(*api_, "admin@veyra.local", "admin12345")}};
  }
  support::HttpReply List() { return api_->Client().Get("/master-data/provinces/", auth_); }

  // The replies of `count` lists sent at once while the database is frozen.
  std::vector<support::HttpReply> ListWhileFrozen(int count) {
    cluster_.Freeze();
    std::vector<std::future<support::HttpReply>> pending;
    for (int i = 0; i < count; ++i) pending.push_back(std::async(std::launch::async, [this] { return List(); }));
    std::vector<support::HttpReply> replies;
    for (auto& reply : pending) {
      // Far beyond the time limit; without one the request would wait for as long as the database is frozen.
      if (reply.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        cluster_.Thaw();
        ADD_FAILURE() << "a request waited for the frozen database";
        return {};
      }
      replies.push_back(reply.get());
    }
    cluster_.Thaw();
    return replies;
  }

  support::PrivateCluster cluster_;
  std::optional<support::ApiProcess> api_;
  std::map<std::string, std::string> auth_;
};

constexpr const char* kStatementTimeout = "sql: no reply from the database within 2s; statement cancelled";
// A connection that could not be opened within the connect time.
constexpr const char* kUnavailable = "database unavailable, try again shortly";

TEST_F(StalledDatabase, RequestsFailWithinTheStatementTimeLimitAndTheServiceRecovers) {
  Start();
  ASSERT_EQ(List().status, 200);
  // The request on the pooled connection runs out of statement time, those
  // that need a new connection out of connect time.
  int statement_timeouts = 0;
  for (const auto& got : ListWhileFrozen(8)) {
    EXPECT_EQ(support::Envelope(got)["success"], false);
    const std::string message = support::Message(got);
    if (message == kStatementTimeout) {
      EXPECT_EQ(got.status, 500) << got.body;
      ++statement_timeouts;
    } else {
      EXPECT_EQ(got.status, 503) << got.body;
      EXPECT_EQ(message, kUnavailable);
    }
  }
  EXPECT_GE(statement_timeouts, 1);

  auto after = List();
  EXPECT_EQ(after.status, 200) << after.body;
  EXPECT_EQ(support::Envelope(after)["success"], true);
}

TEST_F(StalledDatabase, AFullPoolMakesRequestsWaitThenFailNamingNoServer) {
  Start({{"max_open_conns", 2}});
  ASSERT_EQ(List().status, 200);
  int busy = 0;
  for (const auto& got : ListWhileFrozen(12)) {
    const std::string message = support::Message(got);
    EXPECT_EQ(got.status, message == kStatementTimeout ? 500 : 503) << got.body;
    if (message == "database busy: no connection free within 2s") {
      ++busy;
    } else {
      EXPECT_TRUE(message == kStatementTimeout || message == kUnavailable) << message;
    }
  }
  EXPECT_GE(busy, 1);
  // Both pools (master and slave name the same server) stay within their cap.
  EXPECT_NO_THROW(cluster_.Exec("postgres", "DO $$ BEGIN IF (SELECT count(*) FROM pg_stat_activity WHERE "
                                            "datname = 'freight') > 4 THEN RAISE EXCEPTION 'over the cap'; "
                                            "END IF; END $$"));
  EXPECT_EQ(List().status, 200) << "served again at once";
}
}  // namespace
