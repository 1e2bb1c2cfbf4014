// What a client can send the service without ending it or holding it: heads
// and bodies beyond their limits, requests without Host, and connections
// that send nothing, too slowly, or sit idle.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/api_process.h"
#include "tests/support/raw_connection.h"
#include "tests/support/seeded_suite.h"

namespace {

using support::ApiProcess;
using support::BodyOf;
using support::Head;
using support::RawConnection;

// Time limits of one or two seconds, so that slow connections end soon.
class ServerLimits : public support::SeededSuite<> {
 protected:
  // Starts one service for the whole suite, so each test must leave it serving.
  static void SetUpTestSuite() {
    Start({.demo_seed = false, .settings = [](nlohmann::json& settings) {
             settings["app"]["header_timeout"] = 1;
             settings["app"]["body_timeout"] = 1;
             // Given as a string where the other two are numbers: both forms are accepted, while
             // text that isn't a number stops the start-up (see the last test).
             settings["app"]["idle_timeout"] = "2";
           }});
  }
};

TEST_F(ServerLimits, RefusedRequestsGetTheEnvelopeAndTheServiceGoesOn) {
  struct Case {
    std::string name;
    std::string request;
    std::string status;
    std::string message;
  };
  // One byte over the limit: 1048577 bytes against 1048576.
  const std::string big_body(1024 * 1024 + 1, 'x');
  // The X-Big value alone is 65534 bytes, just under 64 KiB (65536). With "X-Big: " and the line
  // end it comes to 65543, which is over.
  for (const Case& c : std::vector<Case>{
           {"a header of 64 KiB", Head("GET /ping HTTP/1.1", "Host: a\r\nX-Big: " + std::string(65534, 'a') + "\r\n"),
            "431", "request header fields too large"},
           {"a JSON body over 1 MiB",
            Head("POST /login HTTP/1.1", "Host: a\r\nContent-Length: " + std::to_string(big_body.size()) + "\r\n") +
                big_body,
            "413", "request body too large"},
           {"HTTP/1.1 without Host", Head("GET /ping HTTP/1.1", ""), "400", "missing Host header"},
       }) {
    // A new connection for each case, because the server is expected to close it after refusing.
    RawConnection connection(S().Api().Port());
    connection.Send(c.request);
    bool closed = false;
    std::string reply = connection.ReadToClose(&closed);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 " + c.status + " ")) << c.name << ": " << reply.substr(0, 300);
    EXPECT_EQ(BodyOf(reply), R"({"success":false,"message":")" + c.message + R"("})") << c.name;
    EXPECT_TRUE(closed) << c.name;
    // Asked over another connection, to show that the refusal ended only its own connection and
    // not the process.
    EXPECT_EQ(S().Api().Client().Get("/ping").status, 200) << "after " << c.name;
  }
  // A body within the limit still reaches its handler.
  EXPECT_EQ(S().Api().Client().Post("/login", "{}").status, 400);
}

TEST_F(ServerLimits, SilentSlowAndIdleConnectionsAreClosed) {
  {
    RawConnection silent(S().Api().Port());
    bool closed = false;
    // No head arrives, so header_timeout applies and the connection ends without any reply.
    EXPECT_EQ(silent.ReadToClose(&closed), "");
    EXPECT_TRUE(closed) << "a connection that never sends a head";
  }
  {
    RawConnection stalled(S().Api().Port());
    // Sends 9 of the 100 announced bytes and stops. The head is complete, so the limit that
    // applies is body_timeout, and again no reply is expected.
    stalled.Send(Head("POST /login HTTP/1.1", "Host: a\r\nContent-Length: 100\r\n") + "{\"email\":");
    bool closed = false;
    EXPECT_EQ(stalled.ReadToClose(&closed), "");
    EXPECT_TRUE(closed) << "a body that stops";
  }
  {
    RawConnection idle(S().Api().Port());
    // HTTP/1.1 keeps the connection open by default. The 200 comes first, and the close follows
    // from idle_timeout, not from the request.
    idle.Send(Head("GET /ping HTTP/1.1", "Host: a\r\n"));
    bool closed = false;
    std::string reply = idle.ReadToClose(&closed);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 ")) << reply;
    EXPECT_TRUE(closed) << "an idle kept-alive connection";
  }
  EXPECT_EQ(S().Api().Client().Get("/ping").status, 200);
}

TEST(ServerLimitSettings, MalformedTimeLimitStopsStartUp) {
  REQUIRE_TEST_SERVERS();
  auto settings = support::TestSettings(support::FreshDatabase("limits_bad"), support::FreePort());
  settings["app"]["idle_timeout"] = "soon";
  // Waiting for it to serve would be pointless, as this process is expected to exit during
  // start-up.
  ApiProcess api(settings, /*wait_until_serving=*/false);
  EXPECT_EQ(api.WaitExit(), 1);
  // The message must name the setting at fault, so that an operator can find it.
  EXPECT_NE(api.Stderr().find("app.idle_timeout"), std::string::npos) << api.Stderr();
}

}  // namespace
