// SIGTERM and SIGINT shut the service down in order: new connections are
// refused at once, the requests under way are answered (their connections
// closed), /ready answers 503, background imports end "stopped" with their
// log saved, the log says "Shutting down" and "Stopped", and the process ends
// with the signal's usual status, within app.shutdown_timeout even when a
// request still runs. /ready tells which store does not answer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "pkg/redis/test_server.h"
#include "tests/support/envelope.h"
#include "tests/support/eventually.h"
#include "tests/support/private_cluster.h"
#include "tests/support/raw_connection.h"
#include "tests/support/seeded_service.h"
#include "tests/support/suite_prefix.h"

namespace {

using nlohmann::json;
using support::Head;
using support::RawConnection;
using support::SeededService;
using namespace std::chrono_literals;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool Refused(int port) {
  try {
    RawConnection probe(port);
    return false;
  } catch (const std::exception&) {
    return true;
  }
}

// The "message" of a raw reply's envelope.
std::string MessageOf(const std::string& reply) {
  const json body = json::parse(support::BodyOf(reply), nullptr, false);
  return body.is_object() && body.contains("message") ? body["message"].get<std::string>() : reply;
}

class Shutdown : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_TEST_SERVERS(); }
  static std::string Prefix(const std::string& name) { return support::SuitePrefix() + "_" + name; }
};

TEST_F(Shutdown, RequestsUnderWayAreAnsweredWhileNewConnectionsAreRefused) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    SeededService service(Prefix("drain"));
    support::ApiProcess& api = service.Api();
    ASSERT_EQ(api.Client().Get("/ready").status, 200);
    // A login whose body is half sent and a /ready whose head is: both under way.
    const std::string body = json{{"email", "admin@veyra.local"}, {"password", "admin12345"}}.dump();
    RawConnection login(api.Port());
    login.Send(Head("POST /login HTTP/1.1", "Host: test\r\nContent-Type: application/json\r\nContent-Length: " +
                                                std::to_string(body.size()) + "\r\n") +
               body.substr(0, 10));
    RawConnection ready(api.Port());
    ready.Send("GET /ready HTTP/1.1\r\nHost: test\r\n");
    std::this_thread::sleep_for(200ms);

    api.Signal(signal);
    EXPECT_TRUE(support::Eventually([&] { return Refused(api.Port()); })) << "the listener stays open";
    ready.Send("\r\n");
    bool closed = false;
    const std::string not_ready = ready.ReadToClose(&closed);
    EXPECT_TRUE(not_ready.starts_with("HTTP/1.1 503 ")) << not_ready;
    EXPECT_EQ(MessageOf(not_ready), "shutting down");
    EXPECT_TRUE(closed);

    login.Send(body.substr(10));
    const std::string logged_in = login.ReadToClose(&closed);
    EXPECT_TRUE(logged_in.starts_with("HTTP/1.1 200 ")) << logged_in;
    EXPECT_TRUE(Has(logged_in, "Connection: close\r\n")) << logged_in;
    EXPECT_TRUE(Has(logged_in, R"("token":")")) << logged_in;
    EXPECT_TRUE(closed);

    EXPECT_EQ(api.WaitExit(), 128 + signal);
    const std::string log = api.AppLog();
    const size_t shutting_down = log.find(R"("msg":"Shutting down")");
    const size_t stopped = log.find(R"("msg":"Stopped")");
    ASSERT_NE(shutting_down, std::string::npos) << log;
    ASSERT_NE(stopped, std::string::npos) << log;
    EXPECT_LT(shutting_down, stopped);
    EXPECT_LT(log.find(R"("path":"/login")"), stopped) << "the login's access line comes before the end";
  }
}

TEST_F(Shutdown, ABackgroundImportRunningAtTheSignalEndsStoppedWithItsLogSaved) {
  SeededService service(Prefix("job"));
  std::string csv = "name\n";
  for (int i = 1; i <= 40000; ++i) csv += "Drained " + std::to_string(i) + "\n";
  auto reply = service.Import(service.admin, "provinces", "big.csv", csv);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::string id = support::Data(reply)["job_id"];
  ASSERT_TRUE(support::Eventually(
      [&] {
        auto status = service.Call(service.admin, "GET", "/master-data/provinces/import/status/" + id);
        return status.status == 200 && support::Data(status)["job"]["imported"].get<int>() >= 500;
      },
      60s));

  service.Api().Signal(SIGTERM);
  EXPECT_EQ(service.Api().WaitExit(), 128 + SIGTERM);

  const redis::Options store = service.Api().RedisOptions();
  const std::string key = "import_job:" + id;
  EXPECT_EQ(redis::testing::Raw(store, {"HGET", key, "status"}).text, "stopped");
  EXPECT_FALSE(redis::testing::Raw(store, {"HGET", key, "finished_at"}).text.empty());
  const int64_t rows = support::Count(service.Db(), "province", "name LIKE 'Drained %'");
  EXPECT_LT(rows, 40000) << "the job was stopped, not finished";
  EXPECT_EQ(std::stoll(redis::testing::Raw(store, {"HGET", key, "imported"}).text), rows);
  const json logs = json::parse(redis::testing::Raw(store, {"GET", key + ":logs"}).text, nullptr, false);
  ASSERT_TRUE(logs.is_array()) << "the job's log is saved";
  int64_t inserted = 0;
  for (const json& entry : logs) inserted += entry["status"] == "inserted";
  EXPECT_EQ(inserted, rows);
  EXPECT_TRUE(Has(service.Api().AppLog(), R"("msg":"Stopped")"));
}

// The service over the test server, with "slave" on a cluster of the test's
// own that holds the same rows and takes the same login, so that the test
// can freeze it.
class FrozenSlave : public Shutdown {
 protected:
  std::unique_ptr<SeededService> Start(const std::string& name, int shutdown_timeout) {
    return std::make_unique<SeededService>(Prefix(name), support::ServiceOptions{.settings = [&](json& settings) {
      const std::string db = settings["database"]["database"];
      cluster_.Exec("postgres", "CREATE DATABASE " + db);
      cluster_.Exec(db, support::ReadFile(support::Env("TEST_SCHEMA")));
      cluster_.Exec(db, support::ReadFile(support::Env("TEST_SEED")));
      // Last: the cluster's own password no longer works after it.
      cluster_.Exec("postgres", "ALTER ROLE postgres PASSWORD '" + support::Env("TEST_PG_PASSWORD") + "'");
      settings["database"]["slave"] = {{"host", "127.0.0.1"}, {"port", cluster_.Port()}, {"ssl", "disable"}};
      settings["app"]["shutdown_timeout"] = shutdown_timeout;
    }});
  }

  support::PrivateCluster cluster_;
};

TEST_F(FrozenSlave, ReadyNamesTheStoreThatDoesNotAnswer) {
  auto service = Start("ready", 15);
  auto ready = service->Api().Client().Get("/ready");
  EXPECT_EQ(ready.status, 200) << ready.body;
  EXPECT_EQ(support::Data(ready), json({{"status", "ready"}}));

  cluster_.Freeze();
  // A frozen server answers nothing: the check gives up after its time limit.
  for (int i = 0; i < 2; ++i) {
    ready = service->Api().Client().Get("/ready");
    EXPECT_EQ(ready.status, 503) << ready.body;
    EXPECT_EQ(support::Message(ready), "not ready: database slave unreachable");
  }
  cluster_.Thaw();
  EXPECT_TRUE(support::Eventually([&] { return service->Api().Client().Get("/ready").status == 200; }));

  SeededService without_redis_slave(Prefix("ready_redis"),
                                    {.settings = [](json& settings) { settings["redis"].erase("slave"); }});
  ready = without_redis_slave.Api().Client().Get("/ready");
  EXPECT_EQ(ready.status, 503) << ready.body;
  EXPECT_EQ(support::Message(ready), "not ready: redis slave unreachable");
}

// A login stuck on the frozen "slave" (whose statement time limit is 30 s)
// and a body that never ends do not keep the process beyond the shutdown
// time limit of 1 s: both connections are closed and the process ends.
TEST_F(FrozenSlave, RequestsPastTheShutdownTimeLimitDoNotHoldTheExit) {
  auto service = Start("past_limit", 1);
  support::ApiProcess& api = service->Api();
  cluster_.Freeze();
  auto stuck = std::async(std::launch::async, [&] {
    RawConnection login(api.Port(), 60s);
    const std::string body = json{{"email", "admin@veyra.local"}, {"password", "admin12345"}}.dump();
    login.Send(Head("POST /login HTTP/1.1", "Host: test\r\nContent-Type: application/json\r\nContent-Length: " +
                                                std::to_string(body.size()) + "\r\n") +
               body);
    bool closed = false;
    const std::string reply = login.ReadToClose(&closed);
    const int failure = errno;
    return reply + (closed ? "<closed>" : "<not closed: " + std::string(std::strerror(failure)) + ">");
  });
  RawConnection half_sent(api.Port(), 60s);
  half_sent.Send(Head("POST /login HTTP/1.1", "Host: test\r\nContent-Length: 100\r\n") + "{");
  std::this_thread::sleep_for(500ms);

  api.Signal(SIGTERM);
  EXPECT_EQ(api.WaitExit(10s), 128 + SIGTERM) << "the exit waited for the stuck requests";
  ASSERT_EQ(stuck.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(stuck.get(), "<closed>");
  bool closed = false;
  EXPECT_EQ(half_sent.ReadToClose(&closed), "");
  EXPECT_TRUE(closed);
  const std::string log = api.AppLog();
  EXPECT_TRUE(Has(log, R"("msg":"Shutting down")")) << log;
  EXPECT_TRUE(Has(log, R"("msg":"Stopped")")) << log;
}

}  // namespace
