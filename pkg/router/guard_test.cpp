// A guarded route's guard judges the request head before the server reads
// a body still to come: a refused request is answered without its body and
// its connection closed, an admitted one runs its chain with what the guard
// stored, and the guard runs once either way. A body that came whole with
// its head is taken with it, and the guard runs in the chain.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pkg/router/engine.h"
#include "pkg/router/server.h"
#include "tests/support/raw_connection.h"

namespace router {
namespace {

using support::Head;
using support::RawConnection;

// Global handlers in the shape of the service's: a failure guard, and a
// CORS-like header on every reply. The guard admits "X-Key: good" (storing
// the caller), refuses any other key with 401 and throws on "X-Key: throw".
class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.Use(
        [](Context& c) {
          try {
            c.Next();
          } catch (const std::exception& e) {
            c.Data(500, "text/plain", std::string("recovered: ") + e.what());
            c.Abort();
          }
        },
        [](Context& c) {
          c.SetHeader("X-Global", "seen");
          c.Next();
        });
    auto guarded = engine_.Group("guarded").WithGuard([this](Context& c) {
      ++guard_runs_;
      const std::string key = c.Header("X-Key");
      if (key == "throw") throw std::runtime_error("guard failed");
      if (key != "good") {
        c.Data(401, "text/plain", "refused by guard");
        return c.Abort();
      }
      c.Set("caller", std::string("alice"));
    });
    auto endpoint = [this](Context& c) {
      ++handler_runs_;
      c.Data(200, "text/plain", c.GetString("caller") + " sent " + std::to_string(c.Body().size()));
    };
    guarded.WithBodyLimit(64 << 20).POST("/upload", endpoint);
    guarded.GET("/item", endpoint);

    ServerOptions options;
    options.io_threads = 2;
    server_ = std::make_unique<Server>(engine_, options);
    ASSERT_TRUE(server_->Listen("127.0.0.1", "0").ok());
    runner_ = std::thread([this] { server_->Run(); });
  }
  void TearDown() override {
    server_->Stop();
    if (runner_.joinable()) runner_.join();
  }

  Engine engine_;
  std::atomic<int> guard_runs_{0};
  std::atomic<int> handler_runs_{0};
  std::unique_ptr<Server> server_;
  std::thread runner_;
};

TEST_F(GuardTest, ARefusedUploadIsAnsweredBeforeItsBodyAndTheConnectionCloses) {
  struct Case {
    std::string name;
    std::string headers;
    std::string status;
    std::string body;
  };
  // 32 MiB announced, 1 KiB sent: a reply can only come without the rest.
  const std::string upload = "Host: test\r\nContent-Length: 33554432\r\n";
  for (const Case& c : std::vector<Case>{
           {"no key", upload, "401", "refused by guard"},
           {"wrong key, waiting for 100 Continue", upload + "X-Key: bad\r\nExpect: 100-continue\r\n", "401",
            "refused by guard"},
           {"a guard that throws", upload + "X-Key: throw\r\n", "500", "recovered: guard failed"},
       }) {
    guard_runs_ = 0;
    RawConnection connection(server_->Port());
    connection.Send(Head("POST /guarded/upload HTTP/1.1", c.headers) + std::string(1024, 'x'));
    bool closed = false;
    const std::string reply = connection.ReadToClose(&closed);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 " + c.status + " ")) << c.name << ": " << reply.substr(0, 200);
    EXPECT_TRUE(reply.ends_with(c.body)) << c.name << ": " << reply;
    EXPECT_NE(reply.find("X-Global: seen"), std::string::npos) << c.name << ": the global handlers ran";
    EXPECT_EQ(reply.find("100 Continue"), std::string::npos) << c.name;
    EXPECT_TRUE(closed) << c.name;
    EXPECT_EQ(guard_runs_, 1) << c.name;
  }
  EXPECT_EQ(handler_runs_, 0);
}

TEST_F(GuardTest, AnAdmittedRequestRunsItsChainWithWhatTheGuardStoredAndTheGuardRunsOnce) {
  struct Case {
    std::string name;
    std::string request;
    std::string body;
  };
  const std::string body(100000, 'b');
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  for (const Case& c : std::vector<Case>{
           {"a body", Head("POST /guarded/upload HTTP/1.1", "Host: test\r\nX-Key: good\r\n" + length) + body,
            "alice sent 100000"},
           {"a body after 100 Continue",
            Head("POST /guarded/upload HTTP/1.1", "Host: test\r\nX-Key: good\r\nExpect: 100-continue\r\n" + length) +
                body,
            "alice sent 100000"},
           {"a chunked body",
            Head("POST /guarded/upload HTTP/1.1", "Host: test\r\nX-Key: good\r\nTransfer-Encoding: chunked\r\n") +
                "5\r\nhello\r\n0\r\n\r\n",
            "alice sent 5"},
           {"no body: the guard runs in the chain", Head("GET /guarded/item HTTP/1.1", "Host: test\r\nX-Key: good\r\n"),
            "alice sent 0"},
       }) {
    guard_runs_ = 0;
    RawConnection connection(server_->Port());
    connection.Send(c.request);
    auto reply = connection.ReadReply();
    if (reply.result_int() == 100) reply = connection.ReadReply();
    EXPECT_EQ(reply.result_int(), 200) << c.name;
    EXPECT_EQ(reply.body(), c.body) << c.name;
    EXPECT_EQ(reply["X-Global"], "seen") << c.name;
    EXPECT_TRUE(reply.keep_alive()) << c.name;
    EXPECT_EQ(guard_runs_, 1) << c.name;
  }
}

// A request without a body, or whose body came whole with its head, is
// refused in its chain, as any handler's reply: the connection serves the
// next request.
TEST_F(GuardTest, ARefusedRequestWithNoBodyLeftToReadKeepsItsConnection) {
  for (const auto& [name, request] : std::vector<std::pair<std::string, std::string>>{
           {"no body", Head("GET /guarded/item HTTP/1.1")},
           {"a body sent with its head", Head("POST /guarded/upload HTTP/1.1", "Host: test\r\nContent-Length: 5\r\n") +
                                             "hello"},
       }) {
    guard_runs_ = 0;
    RawConnection connection(server_->Port());
    connection.Send(request);
    auto refused = connection.ReadReply();
    EXPECT_EQ(refused.result_int(), 401) << name;
    EXPECT_TRUE(refused.keep_alive()) << name;
    EXPECT_EQ(guard_runs_, 1) << name;
    connection.Send(Head("POST /guarded/upload HTTP/1.1", "Host: test\r\nX-Key: good\r\nContent-Length: 2\r\n") + "hi");
    EXPECT_EQ(connection.ReadReply().body(), "alice sent 2") << name;
  }
  EXPECT_EQ(handler_runs_, 2);
}

TEST(GuardRegistration, ARouteTakesOneGuard) {
  Engine engine;
  HandlerFunc guard = [](Context&) {};
  auto guarded = engine.Group("a").WithGuard(guard);
  EXPECT_THROW(guarded.Group("b").WithGuard(guard), std::invalid_argument);
}

}  // namespace
}  // namespace router
