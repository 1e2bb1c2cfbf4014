// Reads routed to replicas: a caller reads its own writes while the replica
// lags (its replay paused), another caller reads the replica until it has
// replayed them, and with the replicas gone reads and logins answer from the
// primaries.
#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "pkg/redis/test_server.h"
#include "tests/support/private_cluster.h"
#include "tests/support/replica.h"
#include "tests/support/seeded_service.h"

namespace {

using nlohmann::json;
using support::Data;

// The trailing slash matters: an id or "list" is appended directly to it, and a create posts to
// the path as it stands.
constexpr const char* kProvinces = "/master-data/provinces/";

// Asks for a page of one row because only recordsTotal is wanted, which counts the matching rows
// and not those on the page. A reply other than 200 throws, so a failed listing can't pass for a
// count, and EXPECT_NO_THROW can check the call below.
int64_t ListedTotal(support::SeededService& service, const std::string& token) {
  auto page = service.Call(token, "POST", std::string(kProvinces) + "list",
                           R"({"draw":1,"start":1,"length":1,"order":[{"column":"name","dir":"asc"}],)"
                           R"("columns":[{"data":"name","searchable":true,"orderable":true}]})");
  if (page.status != 200) throw std::runtime_error("listing: " + page.body);
  return Data(page)["recordsTotal"].get<int64_t>();
}

// Returns the new province's id. It throws where a test would assert, since gtest's ASSERT macros
// can't be used in a function that returns a value.
std::string Created(support::SeededService& service, const std::string& token, const std::string& name) {
  auto created = service.Call(token, "POST", kProvinces, json{{"name", name}});
  if (created.status != 201) throw std::runtime_error("create: " + created.body);
  return Data(created)["id"];
}

// A Redis master and its replica of the test's own, away from the traffic of
// the other tests on the shared servers.
struct RedisPair {
  // Both servers are members, so they have been constructed before this body links them.
  RedisPair() {
    auto linked = redis::testing::Raw(replica.options(), {"REPLICAOF", "127.0.0.1", std::to_string(master.port())});
    // The status reply only means that the command was accepted. The link comes up afterwards,
    // hence the polling of INFO below.
    if (linked.type != REDIS_REPLY_STATUS) throw std::runtime_error("REPLICAOF: " + linked.text);
    if (!support::Eventually([&] {
          return redis::testing::Raw(replica.options(), {"INFO", "replication"}).text.find("master_link_status:up") !=
                 std::string::npos;
        })) {
      throw std::runtime_error("the Redis replica did not link up");
    }
  }
  // One server in the form that settings["redis"]["master"] and ["slave"] take.
  json Entry(const redis::testing::PrivateServer& server) const {
    return {{"host", "127.0.0.1"}, {"port", server.port()}, {"password", ""}};
  }
  redis::testing::PrivateServer master;
  redis::testing::PrivateServer replica;
};

TEST(ReadYourWrites, ACallerReadsItsOwnWritesWhileTheReplicaLagsAndOthersReadTheReplica) {
  REQUIRE_TEST_REPLICAS();
  RedisPair redis_pair;
  // Declared after redis_pair, so the service is destroyed before the Redis servers it uses.
  support::SeededService service("ryw_lag", {.settings = [&](json& settings) {
                                   settings["database"]["slave"]["port"] = std::stoi(support::Env("TEST_PG_REPLICA_PORT"));
                                   settings["redis"]["master"] = redis_pair.Entry(redis_pair.master);
                                   settings["redis"]["slave"] = redis_pair.Entry(redis_pair.replica);
                                   // The replica must hold the new database before the service opens it.
                                   support::AwaitReplay();
                                 }});
  const std::string doomed = Created(service, service.admin, "Doomed");
  // Waits until the replica has "Doomed". The later checks need a row that was replayed before the
  // pause and deleted during it.
  support::AwaitReplay();
  // Baselines for each caller, taken with "Doomed" counted and both database servers level.
  const int64_t listed = ListedTotal(service, service.admin);
  const int64_t listed_by_alpha = ListedTotal(service, service.alpha);

  // A second instance of the service over the same servers.
  json other_settings = service.Settings();
  // Only the port differs. Database and Redis pair are shared, which is why a token issued through
  // the first instance is accepted here too.
  other_settings["app"]["port"] = support::FreePort();
  support::ApiProcess other(other_settings);
  auto read_on_other = [&](const std::string& token, const std::string& target) {
    return other.Client().Send("GET", target, "", {{"Authorization", "Bearer " + token}});
  };

  // From here until Resume the replica keeps the rows it had: "Doomed" is there, "Fresh" never
  // arrives.
  support::PausedReplay paused;
  const std::string fresh = Created(service, service.admin, "Fresh");
  EXPECT_EQ(service.Call(service.admin, "GET", kProvinces + fresh).status, 200) << "a create reads back at once";
  // This instance took no write itself, so knowing that the caller has just written can't depend
  // on the memory of the process that served the create.
  EXPECT_EQ(read_on_other(service.admin, kProvinces + fresh).status, 200) << "on every instance";
  // Shows that the replica really lags. Without it, the checks above would also pass if every read
  // went to the primary.
  EXPECT_EQ(service.Call(service.alpha, "GET", kProvinces + fresh).status, 404) << "another caller reads the replica";

  auto renamed = service.Call(service.admin, "PUT", kProvinces + fresh, json{{"name", "Renamed"}});
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(Data(service.Call(service.admin, "GET", kProvinces + fresh))["name"], "Renamed");

  // The reverse case: the replica still has the row, so a read wrongly sent there gives 200
  // instead of 404.
  ASSERT_EQ(service.Call(service.admin, "DELETE", kProvinces + doomed).status, 200);
  EXPECT_EQ(service.Call(service.admin, "GET", kProvinces + doomed).status, 404) << "a delete reads back at once";
  EXPECT_EQ(read_on_other(service.admin, kProvinces + doomed).status, 404);
  EXPECT_EQ(service.Call(service.alpha, "GET", kProvinces + doomed).status, 200) << "the replica still has it";

  // One more and one less gives the baseline again. The replica, having replayed neither change,
  // holds the same number, so it is the count after the bulk import that tells the two apart.
  EXPECT_EQ(ListedTotal(service, service.admin), listed) << "one created, one deleted";
  EXPECT_EQ(ListedTotal(service, service.alpha), listed_by_alpha) << "the replica's rows";
  // Filtered by record, so the delete of "Doomed" isn't counted: only the create and the rename of
  // this province remain.
  auto log = service.Call(service.admin, "GET", "/activity-logs/?table_name=province&record_id=" + fresh);
  ASSERT_EQ(log.status, 200) << log.body;
  EXPECT_EQ(Data(log).size(), 2u) << "the create and the update: " << log.body;

  // An import's parent lookups find the caller's own new province; the rows
  // of a background import read back once its job reads completed.
  auto cities = service.Import(service.admin, "cities", "cities.csv", "name,province_name,port\nLagging City,Renamed,\n");
  ASSERT_EQ(cities.status, 200) << cities.body;
  // "Renamed" exists only on the primary at this point, so the row can be imported only if the
  // parent lookup reads there.
  EXPECT_EQ(Data(cities)["imported"], 1) << cities.body;
  std::string bulk = "name\n";
  // With this many rows the import replies with a job_id to poll, not with the finished count that
  // the one-row city import gave.
  for (int i = 1; i <= 10000; ++i) bulk += "Bulk " + std::to_string(i) + "\n";
  auto job = service.Import(service.admin, "provinces", "bulk.csv", bulk);
  ASSERT_EQ(job.status, 200) << job.body;
  const std::string job_id = Data(job)["job_id"];
  ASSERT_TRUE(support::Eventually(
      [&] {
        // A status other than 200 counts as "not yet" and is asked for again until the 60 seconds
        // run out.
        auto status = service.Call(service.admin, "GET", "/master-data/provinces/import/status/" + job_id);
        return status.status == 200 && Data(status)["job"]["status"] == "completed";
      },
      std::chrono::seconds(60)));
  // The replica would still answer with the bare baseline, so the extra 10000 can only come from
  // the primary.
  EXPECT_EQ(ListedTotal(service, service.admin), listed + 10000);

  paused.Resume();
  EXPECT_TRUE(support::Eventually([&] {
    auto seen = service.Call(service.alpha, "GET", kProvinces + fresh);
    // Checking the name as well as the status waits for the update to be replayed, not just the
    // insert.
    return seen.status == 200 && Data(seen)["name"] == "Renamed";
  })) << "another caller sees the write once the replica has replayed it";
  EXPECT_EQ(service.Call(service.alpha, "GET", kProvinces + doomed).status, 404);
}

// The replicas here are servers of the test's own, with the same rows, so
// that stopping them leaves the shared replicas to the other tests.
TEST(ReadYourWrites, ReadsAndLoginsAnswerFromThePrimariesWhenTheReplicasAreGone) {
  REQUIRE_TEST_SERVERS();
  // Held by pointer so that reset() can stop each server in the middle of the test while the
  // service keeps running.
  auto pg_replica = std::make_unique<support::PrivateCluster>();
  auto redis_replica = std::make_unique<redis::testing::PrivateServer>();
  support::SeededService service("ryw_gone", {.settings = [&](json& settings) {
                                   const std::string db = settings["database"]["database"];
                                   // No replication runs here: the cluster gets the same database
                                   // name, schema and seed by hand. CREATE DATABASE is issued from
                                   // "postgres" because the target doesn't exist yet, and the
                                   // schema must precede the seed.
                                   pg_replica->Exec("postgres", "CREATE DATABASE " + db);
                                   pg_replica->Exec(db, support::ReadFile(support::Env("TEST_SCHEMA")));
                                   pg_replica->Exec(db, support::ReadFile(support::Env("TEST_SEED")));
                                   // The service signs in to both servers alike (last: it ends Exec's access).
                                   pg_replica->Exec("postgres", "ALTER USER postgres PASSWORD '" +
                                                                    support::Env("TEST_PG_PASSWORD") + "'");
                                   settings["database"]["slave"]["port"] = pg_replica->Port();
                                   settings["redis"]["slave"] = {{"host", "127.0.0.1"},
                                                                 {"port", redis_replica->port()},
                                                                 {"password", ""}};
                                 }});
  const std::string jakarta = support::seed::kJakartaProvince;
  // A read with the replicas still up, so that a failure below points to their loss and not to the
  // set-up.
  ASSERT_EQ(service.Call(service.alpha, "GET", kProvinces + jakarta).status, 200);

  pg_replica.reset();
  redis_replica.reset();
  // Repeated so that falling back is shown to last beyond the first read after the loss.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(service.Call(service.alpha, "GET", kProvinces + jakarta).status, 200) << round;
    EXPECT_NO_THROW(ListedTotal(service, service.alpha)) << round;
    EXPECT_EQ(service.Call(service.alpha, "GET", "/activity-logs/").status, 200) << round;
  }
  // Alpha's token dates from before the servers stopped. This login happens entirely without them,
  // and the read after it shows that its fresh token is recognised.
  const std::string token = service.Login("staff@beta.local", support::seed::kStaffPassword);
  EXPECT_EQ(service.Call(token, "GET", kProvinces + jakarta).status, 200) << "a new login is admitted";
}

}  // namespace
