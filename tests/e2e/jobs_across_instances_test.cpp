// Two instances of the service over one PostgreSQL and one Redis: a
// background import started on one is polled through both and stopped
// through the other.
#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "tests/support/seeded_service.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::string Provinces(int count) {
  std::string out = "name\n";
  for (int i = 1; i <= count; ++i) out += "Spread " + std::to_string(i) + "\n";
  return out;
}

TEST(JobsAcrossInstances, AJobStartedOnOneInstanceIsPolledAndStoppedThroughAnother) {
  REQUIRE_TEST_SERVERS();
  support::SeededService service("jobs_across");
  json settings = service.Settings();
  settings["app"]["port"] = support::FreePort();
  for (const char* name : {"master", "slave"}) {
    settings["redis"][name] = {{"host", "127.0.0.1"}, {"port", service.Api().RedisOptions().port}, {"password", ""}};
  }
  support::ApiProcess other(settings);
  const std::map<std::string, std::string> auth{{"Authorization", "Bearer " + service.admin}};
  auto on_other = [&](const std::string& method, const std::string& target, const std::string& body = "") {
    return other.Client().Send(method, target, body, auth);
  };
  auto job_on = [&](bool first, const std::string& id) {
    const std::string target = "/master-data/provinces/import/status/" + id;
    auto reply = first ? service.Call(service.admin, "GET", target) : on_other("GET", target);
    return reply.status == 200 ? support::Data(reply)["job"] : json();
  };

  auto started = service.Import(service.admin, "provinces", "spread.csv", Provinces(20000));
  ASSERT_EQ(started.status, 200) << started.body;
  const std::string id = support::Data(started)["job_id"];
  ASSERT_TRUE(support::Eventually([&] { return job_on(false, id).value("imported", 0) >= 500; }, 60s))
      << "polled through the other instance: " << job_on(false, id).dump();

  auto stop = on_other("POST", "/master-data/cities/import/stop", json{{"job_id", id}}.dump());
  ASSERT_EQ(stop.status, 200) << stop.body;
  EXPECT_EQ(support::Data(stop), json({{"message", "Job stopped"}}));

  // The stop answers once the job's worker has written its last rows: read
  // right after it through either instance, the job is stopped with the
  // count of the rows the database holds, and a stop answers as for an
  // unknown job.
  const int64_t rows = support::Count(service.Db(), "province", "name LIKE 'Spread %'");
  EXPECT_LT(rows, 20000) << "the job did not run to its end";
  for (bool first : {true, false}) {
    const json job = job_on(first, id);
    EXPECT_EQ(job["status"], "stopped") << job.dump();
    EXPECT_EQ(job["imported"], rows) << "the rows written are counted";
    EXPECT_TRUE(job.contains("finished_at"));
  }
  auto again = on_other("POST", "/master-data/provinces/import/stop", json{{"job_id", id}}.dump());
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(support::Message(again), "job not found or already completed");
  auto here = service.Call(service.admin, "POST", "/master-data/provinces/import/stop", json{{"job_id", id}}.dump());
  EXPECT_EQ(here.status, 400) << here.body;
}

}  // namespace
