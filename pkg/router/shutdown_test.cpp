// A server that shuts down: nothing new is taken, the requests under way are
// answered with their connections closed, idle connections are closed, and
// at the deadline what is left is shut down without waiting for handlers.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <thread>

#include "pkg/router/server.h"
#include "tests/support/eventually.h"
#include "tests/support/raw_connection.h"

namespace router {
namespace {

using support::Head;
using support::RawConnection;
using namespace std::chrono_literals;

// /hold blocks its worker until Release; /echo answers with its body's size.
class Shutdown : public ::testing::Test {
 protected:
  void SetUp() override {
    // The latch starts at 1 and this handler counts it down, so a test may send /hold only once: a
    // second count_down would break the latch's precondition.
    engine_.GET("/hold", [this](Context& c) {
      held_.count_down();
      release_.wait();
      c.Data(200, "text/plain", "held");
    });
    engine_.GET("/ping", [](Context& c) { c.Data(200, "text/plain", "pong"); });
    engine_.POST("/echo", [](Context& c) { c.Data(200, "text/plain", std::to_string(c.Body().size())); });
    ServerOptions options;
    options.io_threads = 2;
    server_ = std::make_unique<Server>(engine_, options);
    ASSERT_TRUE(server_->Listen("127.0.0.1", "0").ok());
    // Listening on port "0" lets the system pick a free port, so the number can only be read after
    // Listen.
    port_ = server_->Port();
    ran_ = std::async(std::launch::async, [this] { server_->Run(); });
  }
  // Release comes first so that a handler still blocked in /hold can finish. ran_ then becomes
  // ready when Run returns.
  void TearDown() override {
    Release();
    server_->Stop();
    ran_.wait();
  }
  void Release() {
    // A promise takes a value only once and throws on a second set_value. The flag lets a test
    // call Release itself and TearDown call it again.
    if (!released_) release_promise_.set_value();
    released_ = true;
  }
  bool Refused() const {
    try {
      RawConnection probe(port_);
      return false;
    } catch (const std::exception&) {
      return true;
    }
  }
  // A POST /echo of 10 bytes whose body stops halfway, once the server has its head.
  std::unique_ptr<RawConnection> HalfSentBody() {
    auto connection = std::make_unique<RawConnection>(port_);
    connection->Send(Head("POST /echo HTTP/1.1", "Host: test\r\nContent-Length: 10\r\n") + "12345");
    // Nothing signals that the head has arrived, as held_ does for /hold, so a pause gives the
    // server time to be waiting for the body before the test goes on.
    std::this_thread::sleep_for(100ms);
    return connection;
  }

  // Members are destroyed in reverse order, so the server goes before the engine, latch and future
  // that its handlers use.
  Engine engine_;
  std::latch held_{1};
  std::promise<void> release_promise_;
  std::shared_future<void> release_ = release_promise_.get_future().share();
  bool released_ = false;
  std::unique_ptr<Server> server_;
  uint16_t port_ = 0;
  std::future<void> ran_;
};

TEST_F(Shutdown, RequestsUnderWayAreAnsweredWithTheirConnectionsClosedAndNothingNewIsTaken) {
  RawConnection held(port_);
  held.Send(Head("GET /hold HTTP/1.1"));
  // From here the request is inside its handler, so the shutdown below finds it running rather
  // than still arriving.
  held_.wait();
  RawConnection idle(port_);
  RawConnection busy(port_);
  // Both connections get a keep-alive reply first, which shows that the later "Connection: close"
  // and the closing come from the shutdown.
  for (RawConnection* kept : {&idle, &busy}) {
    kept->Send(Head("GET /ping HTTP/1.1"));
    ASSERT_TRUE(kept->ReadReply().keep_alive());
  }
  auto half = HalfSentBody();

  // The deadline is far off, so the closings checked below come from draining and not from the
  // deadline.
  server_->Shutdown(std::chrono::steady_clock::now() + 20s);
  // A kept-alive connection whose next request comes at once is served and closed.
  busy.Send(Head("GET /ping HTTP/1.1"));
  bool closed = false;
  const std::string pong = busy.ReadToClose(&closed);
  EXPECT_TRUE(pong.starts_with("HTTP/1.1 200 ")) << pong;
  EXPECT_NE(pong.find("Connection: close\r\n"), std::string::npos) << pong;
  EXPECT_TRUE(closed);
  // Empty text means that the server closed without sending any reply, not even an error.
  EXPECT_EQ(idle.ReadToClose(&closed), "");
  EXPECT_TRUE(closed) << "an idle kept-alive connection is closed after the grace";
  EXPECT_TRUE(support::Eventually([this] { return Refused(); })) << "the listener is closed";

  // The missing five bytes complete the announced length of 10, and the handler replies with that
  // size as the text "10".
  half->Send("67890");
  const std::string echoed = half->ReadToClose(&closed);
  EXPECT_TRUE(echoed.starts_with("HTTP/1.1 200 ")) << echoed;
  EXPECT_NE(echoed.find("Connection: close\r\n"), std::string::npos) << echoed;
  EXPECT_TRUE(echoed.ends_with("\r\n\r\n10")) << echoed;
  EXPECT_TRUE(closed);

  // The other connections are done by now, so only the blocked /hold request keeps Run from
  // returning.
  EXPECT_EQ(ran_.wait_for(100ms), std::future_status::timeout) << "a request still runs";
  Release();
  const std::string reply = held.ReadToClose(&closed);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 ")) << reply;
  EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos) << reply;
  EXPECT_TRUE(reply.ends_with("held")) << reply;
  EXPECT_EQ(ran_.wait_for(10s), std::future_status::ready) << "Run returns once no connection is left";
}

TEST_F(Shutdown, AtTheDeadlineTheConnectionsLeftAreShutDownWithoutWaitingForHandlers) {
  RawConnection held(port_);
  held.Send(Head("GET /hold HTTP/1.1"));
  held_.wait();
  auto half = HalfSentBody();

  server_->Shutdown(std::chrono::steady_clock::now() + 200ms);
  // Release is not called before TearDown, so Run can only become ready here while the /hold
  // handler is still blocked.
  EXPECT_EQ(ran_.wait_for(10s), std::future_status::ready) << "Run returns at the deadline";
  for (RawConnection* left : {&held, half.get()}) {
    bool closed = false;
    // Neither the running request nor the half-sent one gets a reply at the deadline; both clients
    // just see the connection end.
    EXPECT_EQ(left->ReadToClose(&closed), "");
    EXPECT_TRUE(closed);
  }
}

}  // namespace
}  // namespace router
