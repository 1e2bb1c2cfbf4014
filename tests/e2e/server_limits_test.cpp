// What a client can send the service without ending it or holding it: heads
// and bodies beyond their limits, requests without Host, and connections
// that send nothing, too slowly, or sit idle.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/api_process.h"

namespace {

using support::ApiProcess;
using support::RawConnection;

// Each header passed in must bring its own line end; the last "\r\n" added here is the blank line
// that ends the head. With no headers the request line is followed directly by that blank line.
std::string Head(const std::string& request_line, const std::string& headers) {
  return request_line + "\r\n" + headers + "\r\n";
}

// The body of a raw reply (after the blank line).
std::string BodyOf(const std::string& reply) {
  auto blank = reply.find("\r\n\r\n");
  return blank == std::string::npos ? "" : reply.substr(blank + 4);
}

// Both tests share one process, so a request that ended it would also fail the checks that follow.
// The time limits are set to a second or two to let the tests wait them out.
class ServerLimits : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!support::HaveServers()) return;
    auto settings = support::TestSettings(support::FreshDatabase("limits"), support::FreePort());
    settings["app"]["header_timeout"] = 1;
    settings["app"]["body_timeout"] = 1;
    // Given as text while the two above are numbers, so both forms have to be accepted.
    settings["app"]["idle_timeout"] = "2";
    api_ = new ApiProcess(settings);
  }
  static void TearDownTestSuite() {
    delete api_;
    api_ = nullptr;
  }
  void SetUp() override { REQUIRE_TEST_SERVERS(); }

  static inline ApiProcess* api_ = nullptr;
};

TEST_F(ServerLimits, RefusedRequestsGetTheEnvelopeAndTheServiceGoesOn) {
  struct Case {
    std::string name;
    std::string request;
    std::string status;
    std::string message;
  };
  // One byte over the limit: 1,048,577.
  const std::string big_body(1024 * 1024 + 1, 'x');
  // The X-Big value alone is 65,534 bytes; with its name and separator the line passes 65,536.
  for (const Case& c : std::vector<Case>{
           {"a header of 64 KiB", Head("GET /ping HTTP/1.1", "Host: a\r\nX-Big: " + std::string(65534, 'a') + "\r\n"),
            "431", "request header fields too large"},
           {"a JSON body over 1 MiB",
            Head("POST /login HTTP/1.1", "Host: a\r\nContent-Length: " + std::to_string(big_body.size()) + "\r\n") +
                big_body,
            "413", "request body too large"},
           {"HTTP/1.1 without Host", Head("GET /ping HTTP/1.1", ""), "400", "missing Host header"},
       }) {
    RawConnection connection(api_->Port());
    connection.Send(c.request);
    bool closed = false;
    std::string reply = connection.ReadToClose(&closed);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 " + c.status + " ")) << c.name << ": " << reply.substr(0, 300);
    EXPECT_EQ(BodyOf(reply), R"({"success":false,"message":")" + c.message + R"("})") << c.name;
    EXPECT_TRUE(closed) << c.name;
    EXPECT_EQ(api_->Client().Get("/ping").status, 200) << "after " << c.name;
  }
  // A body within the limit still reaches its handler.
  EXPECT_EQ(api_->Client().Post("/login", "{}").status, 400);
}

TEST_F(ServerLimits, SilentSlowAndIdleConnectionsAreClosed) {
  {
    RawConnection silent(api_->Port());
    bool closed = false;
    // The connection is closed without a single byte of reply.
    EXPECT_EQ(silent.ReadToClose(&closed), "");
    EXPECT_TRUE(closed) << "a connection that never sends a head";
  }
  {
    RawConnection stalled(api_->Port());
    // Announces 100 bytes and sends 9, so the service is left waiting for the rest.
    stalled.Send(Head("POST /login HTTP/1.1", "Host: a\r\nContent-Length: 100\r\n") + "{\"email\":");
    bool closed = false;
    EXPECT_EQ(stalled.ReadToClose(&closed), "");
    EXPECT_TRUE(closed) << "a body that stops";
  }
  {
    RawConnection idle(api_->Port());
    // HTTP/1.1 keeps a connection open unless told otherwise, so after the reply it is the idle
    // limit that has to close it.
    idle.Send(Head("GET /ping HTTP/1.1", "Host: a\r\n"));
    bool closed = false;
    std::string reply = idle.ReadToClose(&closed);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 ")) << reply;
    EXPECT_TRUE(closed) << "an idle kept-alive connection";
  }
  EXPECT_EQ(api_->Client().Get("/ping").status, 200);
}

TEST(ServerLimitSettings, MalformedTimeLimitStopsStartUp) {
  REQUIRE_TEST_SERVERS();
  auto settings = support::TestSettings(support::FreshDatabase("limits_bad"), support::FreePort());
  settings["app"]["idle_timeout"] = "soon";
  // The process should exit instead of serving, so the constructor must not wait for it. The error
  // has to name the setting at fault.
  ApiProcess api(settings, /*wait_until_serving=*/false);
  EXPECT_EQ(api.WaitExit(), 1);
  EXPECT_NE(api.Stderr().find("app.idle_timeout"), std::string::npos) << api.Stderr();
}

}  // namespace
