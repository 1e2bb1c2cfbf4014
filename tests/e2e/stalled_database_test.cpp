// A database that stops answering (its processes frozen with SIGSTOP) costs
// requests no more than the statement time limit, and the service works
// again once the database does. The database is a cluster of the test's own,
// so that the other tests of the run are not stalled with it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>
#include <map>
#include <string>
#include <vector>

#include "tests/support/api_process.h"
#include "tests/support/envelope.h"
#include "tests/support/login.h"
#include "tests/support/private_cluster.h"

namespace {

using nlohmann::json;

TEST(StalledDatabase, RequestsFailWithinTheStatementTimeLimitAndTheServiceRecovers) {
  REQUIRE_TEST_SERVERS();
  support::PrivateCluster cluster;
  cluster.Exec("postgres", "CREATE DATABASE freight");
  cluster.Exec("freight", support::ReadFile(support::Env("TEST_SCHEMA")));
  cluster.Exec("freight", support::ReadFile(support::Env("TEST_SEED")));

  auto settings = support::TestSettings("freight", support::FreePort());
  const json pg = {{"host", "127.0.0.1"}, {"port", cluster.Port()}, {"ssl", "disable"}};
  settings["database"]["username"] = "postgres";
  settings["database"]["password"] = cluster.Password();
  settings["database"]["master"] = pg;
  settings["database"]["slave"] = pg;
  settings["database"]["statement_timeout"] = 2;
  support::ApiProcess api(settings);

  const std::map<std::string, std::string> auth = {
      {"Authorization", "Bearer " + support::Login(api, "admin@veyra.local", "admin12345")}};
  auto list = [&] { return api.Client().Get("/master-data/provinces/", auth); };
  ASSERT_EQ(list().status, 200);

  cluster.Freeze();
  constexpr int kRequests = 8;
  std::vector<std::future<support::HttpReply>> replies;
  for (int i = 0; i < kRequests; ++i) replies.push_back(std::async(std::launch::async, list));
  // The request on the pooled connection runs out of statement time, those
  // that need a new connection out of connect time.
  int statement_timeouts = 0;
  for (auto& reply : replies) {
    // Far beyond the time limit; without one the request would wait for as long as the database is frozen.
    if (reply.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      cluster.Thaw();
      FAIL() << "a request waited for the frozen database";
    }
    auto got = reply.get();
    EXPECT_EQ(got.status, 500) << got.body;
    EXPECT_EQ(support::Envelope(got)["success"], false);
    const std::string message = support::Message(got);
    if (message == "sql: no reply from the database within 2s; statement cancelled") {
      ++statement_timeouts;
    } else {
      EXPECT_TRUE(message.ends_with("failed: timeout expired")) << message;
    }
  }
  EXPECT_GE(statement_timeouts, 1);
  cluster.Thaw();

  auto after = list();
  EXPECT_EQ(after.status, 200) << after.body;
  EXPECT_EQ(support::Envelope(after)["success"], true);
}

}  // namespace
