// The service frame seen from outside: liveness, routing rules, CORS, metrics,
// the request log and configuration reloads.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/api_process.h"
#include "tests/support/seeded_suite.h"

namespace {

using support::ApiProcess;

// The service over a database with the schema only; nobody logs in.
class Frame : public support::SeededSuite<> {
 protected:
  static void SetUpTestSuite() { Start({.demo_seed = false}); }
};

TEST_F(Frame, PingAnswersWithoutToken) {
  auto reply = S().Api().Client().Get("/ping");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"message":"pong"})");
  EXPECT_EQ(reply.Header("Content-Type"), "application/json; charset=utf-8");
}

TEST_F(Frame, TrailingSlashRedirectsBeforeAnyMiddleware) {
  auto client = S().Api().Client();
  auto get = client.Get("/master-data/provinces");
  EXPECT_EQ(get.status, 301);
  EXPECT_EQ(get.Header("Location"), "/master-data/provinces/");
  EXPECT_EQ(get.Header("Access-Control-Allow-Origin"), "");  // CORS never ran
  auto post = client.Post("/master-data/provinces", "{}");
  // A client may repeat a POST as a GET after a 301, whereas 307 obliges it to keep the method and
  // the body.
  EXPECT_EQ(post.status, 307);
}

TEST_F(Frame, UnroutedPathsPassTheMiddlewareAndAnswer404) {
  auto client = S().Api().Client();
  for (const char* method : {"GET", "DELETE"}) {
    // The CORS header on the 404 is the sign that the middleware ran, in contrast to the slash
    // redirect, which carries none.
    auto reply = client.Send(method, "/no/such/path");
    EXPECT_EQ(reply.status, 404) << method;
    EXPECT_EQ(reply.body, "404 page not found");
    EXPECT_EQ(reply.Header("Access-Control-Allow-Origin"), "*");
  }
  // The path exists for GET, but a method it does not serve is answered like an unknown path, with
  // 404 and not 405.
  auto wrong_method = client.Send("PATCH", "/ping");
  EXPECT_EQ(wrong_method.status, 404);

  // The path is not routed, so this answer does not depend on a route being registered for it.
  auto options = client.Send("OPTIONS", "/anything/at/all");
  EXPECT_EQ(options.status, 204);
  EXPECT_EQ(options.body, "");
  EXPECT_EQ(options.Header("Access-Control-Allow-Methods"), "POST, OPTIONS, GET, PUT, DELETE, PATCH");
  EXPECT_EQ(options.Header("Access-Control-Allow-Credentials"), "true");
}

TEST_F(Frame, GuardedRoutesRefuseWithoutSession) {
  auto reply = S().Api().Client().Get("/master-data/provinces/");
  EXPECT_EQ(reply.status, 401);
  EXPECT_EQ(reply.body, R"({"success":false,"message":"Unauthorized"})");
}

TEST_F(Frame, DocsAreNotServedWithoutTheFolder) {
  EXPECT_EQ(S().Api().Client().Get("/docs/index.html").status, 404);
}

TEST_F(Frame, MetricsCountRequestsUnderTheRoutePattern) {
  auto client = S().Api().Client();
  // The request must come before the metrics are read, since it creates the series looked for. It
  // has no token, hence the status 401, and its id must appear as ":id" in the label.
  client.Get("/master-data/provinces/01HZY3F8V7M2K9QJ6W4T5R8N0A");
  auto metrics = client.Get("/metrics");
  ASSERT_EQ(metrics.status, 200);
  EXPECT_NE(metrics.body.find(R"(http_requests_total{method="GET",path="/master-data/provinces/:id",status="401"})"),
            std::string::npos)
      << metrics.body.substr(0, 2000);
  EXPECT_NE(metrics.body.find("process_resident_memory_bytes"), std::string::npos);
  EXPECT_NE(metrics.body.find("http_request_duration_seconds_bucket"), std::string::npos);
}

// Whatever a client asks for, the exposition stays valid UTF-8 (a parser
// rejects the whole of it otherwise) and gains no series per unserved path,
// refused request or made-up method.
TEST_F(Frame, MetricsStayParseableAndBoundedWhateverIsAsked) {
  auto client = S().Api().Client();
  // The escapes decode to the bytes C3 28. C3 opens a two-byte character, but 28 is no
  // continuation byte, so the decoded path is not valid UTF-8. It is tried on an unrouted path and
  // as the id of a routed one.
  EXPECT_EQ(client.Get("/pct%C3%28").status, 404);
  EXPECT_EQ(client.Get("/master-data/provinces/pct%C3%28").status, 401);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(client.Get("/unserved-" + std::to_string(i)).status, 404);
  EXPECT_EQ(client.Send("BREW", "/ping").status, 404);

  const std::string text = client.Get("/metrics").body;
  for (size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    // The lead byte gives the length of the character. Bytes from 80 to C1 also get the length 2
    // here, but the next check rejects them before the length is used.
    const size_t size = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    ASSERT_TRUE(byte < 0x80 || (byte >= 0xC2 && byte <= 0xF4)) << "byte " << int(byte) << " at " << pos;
    for (size_t i = 1; i < size; ++i) {
      // Continuation bytes have the form 10xxxxxx. A character cut off at the end of the text
      // fails here as well: the string's terminating zero is read in place of the missing byte and
      // ends the test, so the loop reads no further.
      ASSERT_EQ(static_cast<unsigned char>(text[pos + i]) & 0xC0, 0x80) << "at " << pos;
    }
    pos += size;
  }
  EXPECT_NE(text.find("path=\"/master-data/provinces/:id\",status=\"401\""), std::string::npos);
  // The raw string needs the delimiter x because its text contains a closing parenthesis followed
  // by a quote, which would end a plain raw string after "(unrouted".
  EXPECT_NE(text.find(R"x(http_requests_total{method="GET",path="(unrouted)",status="404"})x"), std::string::npos);
  EXPECT_NE(text.find(R"x(http_requests_total{method="OTHER",path="(unrouted)",status="404"})x"), std::string::npos);
  // The series found above show that the requests were counted; from here on the text must not
  // contain what the client made up.
  EXPECT_EQ(text.find("unserved-"), std::string::npos);
  EXPECT_EQ(text.find("BREW"), std::string::npos);
  EXPECT_EQ(text.find("path=\"/pct"), std::string::npos);
}

TEST_F(Frame, RequestLogLineCarriesTheSevenFields) {
  // The query marks this request's line in a log shared with the other tests. Two addresses are
  // forwarded, and the log is expected to name the first.
  S().Api().Client().Get("/ping?probe=frame-log", {{"User-Agent", "frame-test/1"}, {"X-Forwarded-For", "203.0.113.5, 10.0.0.1"}});
  std::string line;
  ASSERT_TRUE(S().Api().WaitFor(S().Api().Root() / "logs" / "app.log", [&](const std::string& log) {
    auto at = log.find("probe=frame-log");
    if (at == std::string::npos) return false;
    auto begin = log.rfind('\n', at);
    // Cuts out the line around the match: with newlines at 9 and 30 it takes 20 characters from
    // 10. On the first line begin is npos, and the unsigned arithmetic wraps so that the length is
    // still the position of the closing newline.
    line = log.substr(begin == std::string::npos ? 0 : begin + 1, log.find('\n', at) - begin - 1);
    return true;
  }));
  // The ordered variant keeps the members as written; plain json would sort them by name and the
  // comparison of the key order would fail.
  auto entry = nlohmann::ordered_json::parse(line);
  EXPECT_EQ(entry["level"], "info");
  EXPECT_EQ(entry["msg"], "Request Success");
  std::vector<std::string> keys;
  for (auto& [k, v] : entry.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"level", "ts", "caller", "msg", "status", "method", "path", "query", "ip",
                                            "latency", "user-agent"}));
  EXPECT_EQ(entry["status"], 200);
  EXPECT_EQ(entry["path"], "/ping");
  EXPECT_EQ(entry["query"], "probe=frame-log");
  EXPECT_EQ(entry["ip"], "203.0.113.5");
  EXPECT_EQ(entry["user-agent"], "frame-test/1");
  EXPECT_TRUE(entry["latency"].is_number());
}

TEST_F(Frame, ConfigurationChangeReconnectsTheStores) {
  nlohmann::json changed = S().Settings();
  // A different cookie name is enough to change the file; the store settings stay the same, and
  // the stores are reconnected all the same.
  changed["cookie"]["name"] = "token2";
  S().Api().WriteConfig(changed);
  auto log = S().Api().Root() / "logs" / "app.log";
  EXPECT_TRUE(S().Api().WaitFor(log, [](const std::string& text) {
    return text.find("Reload Connecting Database Done") != std::string::npos;
  }));
  auto db_log = S().Api().Root() / "logs" / "db.log";
  EXPECT_TRUE(S().Api().WaitFor(db_log, [](const std::string& text) {
    return text.find("Close Connection Done") != std::string::npos;
  }));
  EXPECT_EQ(S().Api().Client().Get("/ping").status, 200);
  EXPECT_NE(S().Api().Stderr().find("Configuration File Changed"), std::string::npos);

  // A file that no longer parses is not read and reopens nothing.
  std::ofstream(S().Api().Root() / "config.json", std::ios::trunc) << R"({"env": "test", "config": )";
  EXPECT_TRUE(S().Api().WaitFor(S().Api().Root() / "stderr.txt", [](const std::string& text) {
    return text.find("Configuration File Not Reloaded: parse ") != std::string::npos &&
           text.find("the running configuration stays in force") != std::string::npos;
  }));
  // That a reload does not happen cannot be waited for, so a wrong one gets half a second to reach
  // the log before the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string app_log = S().Api().AppLog();
  size_t reloads = 0;
  for (size_t at = app_log.find("Reload Connecting Database Done"); at != std::string::npos;
       at = app_log.find("Reload Connecting Database Done", at + 1)) {
    ++reloads;
  }
  // The count covers the whole log of this instance, so another test of the suite that saved the
  // configuration would break it.
  EXPECT_EQ(reloads, 1u) << "one save, one reload; the unreadable file none";
  EXPECT_EQ(S().Api().Client().Get("/ping").status, 200);
}

TEST(FrameStartup, ListeningOnABusyPortEndsTheProcess) {
  REQUIRE_TEST_SERVERS();
  auto db = support::FreshDatabase("busy");
  auto settings = support::TestSettings(db, support::FreePort());
  ApiProcess first(settings);
  // Both processes get the same settings and so the same port, which the first already holds. The
  // second is not waited for because it does not come to serve.
  ApiProcess second(settings, /*wait_until_serving=*/false);
  EXPECT_EQ(second.WaitExit(), 1);
  EXPECT_NE(second.Stderr().find("listen"), std::string::npos) << second.Stderr();
  // The failure is the last line of the log, and no "Starting Apps" before it.
  const std::string log = second.AppLog();
  EXPECT_EQ(log.find("Starting Apps"), std::string::npos) << log;
  // The search starts before the final newline, which would otherwise be the one found. For
  // "a\nb\n" it starts at 2, finds the newline at 1 and leaves "b\n".
  const size_t last_line = log.rfind('\n', log.size() - 2);
  const std::string last = log.substr(last_line == std::string::npos ? 0 : last_line + 1);
  EXPECT_NE(last.find("\"level\":\"fatal\""), std::string::npos) << last;
  EXPECT_NE(last.find("listen 127.0.0.1:"), std::string::npos) << last;
}

TEST(FrameStartup, MissingApplicationLoggerStopsStartUp) {
  REQUIRE_TEST_SERVERS();
  auto settings = support::TestSettings(support::FreshDatabase("nolog"), support::FreePort());
  // The database and the other settings are usable, so the missing logger is the one reason to
  // stop.
  settings.erase("logger");
  ApiProcess api(settings, /*wait_until_serving=*/false);
  EXPECT_EQ(api.WaitExit(), 1);
  EXPECT_NE(api.Stderr().find("logger"), std::string::npos) << api.Stderr();
}

}  // namespace
