/*
 * Starts a real server on a loopback port and checks it from outside, over TCP. Each of the two
 * fixtures fills an engine with small routes, listens on a port the system picks, runs the server
 * on a thread of its own, and stops and joins it in TearDown. The tests then connect either with a
 * blocking client that parses replies or with a raw connection that sends hand-written bytes and
 * watches for the close. Handlers that must block wait on futures the tests control, so the order
 * of events mostly rests on signals; sleeps stand in where a time limit is under test or nothing
 * can be observed.
 */
#include "pkg/router/server.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <string>
#include <thread>

#include "tests/support/raw_connection.h"

namespace router {
namespace {

using support::Head;
using support::RawConnection;

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

// A blocking HTTP/1.1 client on one connection.
class Client {
 public:
  // The connect is synchronous and throws on failure, so a constructed client is connected. The
  // io_context is never run, since the reads and writes here block too.
  explicit Client(uint16_t port) : stream_(io_) {
    stream_.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  }

  // Version 11 means HTTP/1.1, where a connection stays open unless one side says otherwise; that
  // lets a test call this again on the same client. The read buffer is a member because a read may
  // take in bytes beyond the current reply.
  Response Get(const std::string& target) {
    Request request(http::verb::get, target, 11);
    request.set(http::field::host, "127.0.0.1");
    http::write(stream_, request);
    Response response;
    http::read(stream_, buffer_, response);
    return response;
  }

  // The local port tells one connection from another: if it is unchanged between two requests, the
  // client did not reconnect.
  tcp::endpoint LocalEndpoint() const { return stream_.socket().local_endpoint(); }

 private:
  // Declared before the stream, which is constructed from it and must be destroyed first.
  net::io_context io_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
};

// /slow blocks its worker until /fast has been served (or 30 s pass); if the
// server ran requests one after another, /slow would report the time-out.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.GET("/slow", [this](Context& c) {
      // A promise can be set once, so a test may request /slow a single time; a second call would
      // throw here. The same holds for /fast below.
      slow_started_.set_value();
      bool released = fast_served_.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
      c.Data(200, "text/plain", released ? "released" : "timed out");
    });
    engine_.GET("/fast", [this](Context& c) {
      c.Data(200, "text/plain", "fast");
      fast_done_.set_value();
    });
    engine_.GET("/ip", [](Context& c) { c.Data(200, "text/plain", c.ClientIP()); });

    ServerOptions options;
    options.io_threads = 2;
    options.workers.floor = 1;
    server_ = std::make_unique<Server>(engine_, options);
    // Port "0" lets the system choose a free port, so tests running side by side do not collide.
    // Listening before the thread starts means Port() is known and clients can connect as soon as
    // SetUp returns.
    auto listening = server_->Listen("127.0.0.1", "0");
    // A failure here leaves SetUp before the thread exists, yet TearDown still runs, which is why
    // it checks joinable().
    ASSERT_TRUE(listening.ok()) << listening.message();
    runner_ = std::thread([this] { server_->Run(); });
  }

  void TearDown() override {
    // Stop comes first because the join waits for Run to return. Leaving the thread unjoined would
    // end the process when its destructor runs.
    server_->Stop();
    if (runner_.joinable()) runner_.join();
  }

  // The server is built over this engine, so the engine is declared earlier and outlives it.
  Engine engine_;
  std::promise<void> slow_started_;
  std::promise<void> fast_done_;
  // The initialiser takes the future from the promise above, so these two members must keep their
  // order.
  std::shared_future<void> fast_served_ = fast_done_.get_future().share();
  std::unique_ptr<Server> server_;
  std::thread runner_;
};

TEST_F(ServerTest, BlockedHandlerDoesNotHoldUpOthersAndConnectionsStayOpen) {
  uint16_t port = server_->Port();
  auto slow = std::async(std::launch::async, [port] { return Client(port).Get("/slow").body(); });
  // Without this wait /fast could finish before /slow had begun, and /slow would then find itself
  // released without ever having blocked a worker.
  slow_started_.get_future().wait();

  Client client(port);
  auto before = client.LocalEndpoint();
  Response fast = client.Get("/fast");
  EXPECT_EQ(fast.body(), "fast");
  EXPECT_TRUE(fast.keep_alive());

  Response ip = client.Get("/ip");
  EXPECT_EQ(ip.body(), "127.0.0.1");
  EXPECT_EQ(client.LocalEndpoint(), before);  // the same connection served both

  // "released" shows that the wait in /slow ended through /fast and not through the time-out.
  EXPECT_EQ(slow.get(), "released");
}

// The fixture's server already holds the port, so the second one must report the failure through
// the returned status, with the address in its message.
TEST_F(ServerTest, ListeningOnATakenPortFails) {
  Engine other;
  Server second(other);
  auto listening = second.Listen("127.0.0.1", std::to_string(server_->Port()));
  ASSERT_FALSE(listening.ok());
  EXPECT_NE(listening.message().find("listen tcp 127.0.0.1:"), std::string::npos) << listening.message();
}

using support::Head;
using support::RawConnection;

// More than a socket's send buffer takes at once, with no run that repeats.
const std::string& LargeBody() {
  // Built on first use and shared by the handlers and the test; the language makes that
  // initialisation thread-safe. The text runs "0,1,2,..." until it passes 16 MiB, so a lost,
  // repeated or swapped piece makes the comparison fail.
  static const std::string body = [] {
    std::string text;
    for (int i = 0; text.size() < (16u << 20); ++i) text += std::to_string(i) + ',';
    return text;
  }();
  return body;
}

// A server with the given options over an engine whose refusals carry a
// recognisable body; /echo answers with the size of the body it received.
class Limits : public ::testing::Test {
 protected:
  // Called by each test rather than from SetUp, because the options differ. The thread count and
  // the refusal handler are overwritten here whatever the caller passed.
  void Serve(ServerOptions options) {
    engine_.GET("/ping", [](Context& c) { c.Data(200, "text/plain", "pong"); });
    engine_.POST("/echo", [](Context& c) { c.Data(200, "text/plain", std::to_string(c.Body().size())); });
    // 4 MiB is above the default limit, so a 3 MiB upload passes here that /echo would refuse.
    engine_.WithBodyLimit(4 << 20).POST("/upload", [](Context& c) {
      c.Data(200, "text/plain", std::to_string(c.Body().size()));
    });
    engine_.GET("/large", [](Context& c) { c.Data(200, "text/plain", LargeBody()); });
    engine_.GET("/block", [this](Context& c) {
      blocked_.count_down();
      release_.wait();
      c.Data(200, "text/plain", "released");
    });
    options.io_threads = 2;
    // The prefix tells a reply made by the server's own refusal from one made by a route, and the
    // reason behind it shows which check refused.
    options.refusal = [](Context& c, int status, std::string_view reason) {
      c.Data(status, "text/plain", "refused: " + std::string(reason));
    };
    server_ = std::make_unique<Server>(engine_, options);
    ASSERT_TRUE(server_->Listen("127.0.0.1", "0").ok());
    runner_ = std::thread([this] { server_->Run(); });
  }
  void TearDown() override {
    // A test that ended early may have left /block handlers waiting, and they must be let go
    // before the server stops. The flag prevents a second set_value, which would throw.
    if (!released_) release_promise_.set_value();
    if (server_) server_->Stop();
    if (runner_.joinable()) runner_.join();
  }
  void Release() {
    released_ = true;
    release_promise_.set_value();
  }
  // /ping on a fresh connection still answers.
  void ExpectServing() {
    Client client(server_->Port());
    EXPECT_EQ(client.Get("/ping").body(), "pong");
  }

  Engine engine_;
  // Counts the /block handlers that have started. It begins at two and must not go below zero, so
  // a test may request /block at most twice.
  std::latch blocked_{2};
  std::promise<void> release_promise_;
  std::shared_future<void> release_ = release_promise_.get_future().share();
  bool released_ = false;
  std::unique_ptr<Server> server_;
  std::thread runner_;
};

// The three heads are too large in different ways: one field of about 64 KiB, 400 fields adding up
// to about 45 KB, and a request line of about 40 KB. The limit therefore has to cover the head as
// a whole, request line included.
TEST_F(Limits, OversizedHeadsAnswer431AndCloseTheConnection) {
  Serve({});
  const std::string big_field = "X-Big: " + std::string(65534, 'a') + "\r\n";
  std::string many_fields;
  for (int i = 0; i < 400; ++i) many_fields += "X-Field-" + std::to_string(i) + ": " + std::string(100, 'b') + "\r\n";
  const std::string long_target = "GET /" + std::string(40000, 'p') + " HTTP/1.1";
  for (const std::string& request : {Head("GET /ping HTTP/1.1", "Host: test\r\n" + big_field),
                                     Head("GET /ping HTTP/1.1", "Host: test\r\n" + many_fields),
                                     Head(long_target)}) {
    RawConnection connection(server_->Port());
    connection.Send(request);
    bool closed = false;
    std::string reply = connection.ReadToClose(&closed);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 431 ")) << reply.substr(0, 200);
    EXPECT_NE(reply.find("refused: request header fields too large"), std::string::npos);
    EXPECT_TRUE(closed);
  }
  ExpectServing();
}

// With a head limit above what the parser holds in one field, the parser
// throws on the I/O thread: the connection goes, the process and the other
// connections stay.
TEST_F(Limits, AnExceptionOnAnIoThreadDropsOnlyItsConnection) {
  ServerOptions options;
  // At 1 MiB the limit no longer stops the 70,000-byte field with a 431, so the parser goes on to
  // store it and throws.
  options.header_limit = 1 << 20;
  Serve(options);
  Client kept(server_->Port());
  EXPECT_EQ(kept.Get("/ping").body(), "pong");
  RawConnection connection(server_->Port());
  connection.Send(Head("GET /ping HTTP/1.1", "Host: test\r\nX-Big: " + std::string(70000, 'a') + "\r\n"));
  bool closed = false;
  // The exception bypasses the refusal path, so the connection ends without a single byte of
  // reply.
  EXPECT_EQ(connection.ReadToClose(&closed), "");
  EXPECT_TRUE(closed);
  EXPECT_EQ(kept.Get("/ping").body(), "pong");
  ExpectServing();
}

TEST_F(Limits, BodiesAreHeldToTheLimitOfTheirRoute) {
  Serve({});
  const size_t limit = Engine::kDefaultBodyLimit;
  struct Case {
    std::string name;
    std::string request;
    std::string status;
    std::string body;
  };
  // "Connection: close" makes the server end the connection after a 200 as well, which ReadToClose
  // needs in order to return; refusals close by themselves.
  auto with_length = [](const std::string& target, size_t length) {
    return Head("POST " + target + " HTTP/1.1",
                "Host: test\r\nConnection: close\r\nContent-Length: " + std::to_string(length) + "\r\n") +
           std::string(length, 'x');
  };
  std::string chunked = Head("POST /echo HTTP/1.1", "Host: test\r\nTransfer-Encoding: chunked\r\n");
  // Chunk sizes are hexadecimal: 80000 is 524,288 bytes, so three chunks make 1,572,864. No length
  // is announced, and the excess shows only while the body is being read.
  for (int i = 0; i < 3; ++i) chunked += "80000\r\n" + std::string(0x80000, 'y') + "\r\n";
  chunked += "0\r\n\r\n";
  // The 5,000,000-byte case sends no body at all, so its 413 must come from the announced length
  // alone. A path without a route is held to the default limit too.
  for (const Case& c : std::vector<Case>{
           {"at the limit", with_length("/echo", limit), "200", std::to_string(limit)},
           {"one byte over", with_length("/echo", limit + 1), "413", "refused: request body too large"},
           {"over, without the body sent", Head("POST /echo HTTP/1.1", "Host: test\r\nContent-Length: 5000000\r\n"),
            "413", "refused: request body too large"},
           {"chunked over", chunked, "413", "refused: request body too large"},
           {"upload route", with_length("/upload", 3 << 20), "200", std::to_string(3 << 20)},
           {"unrouted over", with_length("/nowhere", limit + 1), "413", "refused: request body too large"},
       }) {
    RawConnection connection(server_->Port());
    // A refusal can be sent while the body is still arriving. The session goes on reading and
    // dropping input for a short while, so that a reset does not destroy the reply before it is
    // read here.
    connection.Send(c.request);
    std::string reply = connection.ReadToClose();
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 " + c.status + " ")) << c.name << ": " << reply.substr(0, 200);
    EXPECT_TRUE(reply.ends_with(c.body)) << c.name << ": " << reply.substr(0, 200);
  }
}

TEST_F(Limits, Http11RequestsNeedExactlyOneHost) {
  Serve({});
  struct Case {
    std::string request;
    std::string status;
  };
  // The HTTP/1.0 request needs no Host and no "Connection: close", since that version closes by
  // default; the valid HTTP/1.1 request has to ask for the close.
  for (const Case& c : std::vector<Case>{{Head("GET /ping HTTP/1.1", ""), "400"},
                                         {Head("GET /ping HTTP/1.1", "Host: a\r\nHost: b\r\n"), "400"},
                                         {Head("GET /ping HTTP/1.0", ""), "200"},
                                         {Head("GET /ping HTTP/1.1", "Host: a\r\nConnection: close\r\n"), "200"}}) {
    RawConnection connection(server_->Port());
    connection.Send(c.request);
    std::string reply = connection.ReadToClose();
    // The reply carries the version of its request: a 1.0 request is expected to get "HTTP/1.0 200
    // ", the others start with "HTTP/1.1 ".
    EXPECT_TRUE(reply.starts_with("HTTP/1." + std::string(c.request.find("HTTP/1.0") != std::string::npos ? "0" : "1") +
                                  " " + c.status + " "))
        << c.request << reply.substr(0, 200);
    if (c.status == "400") {
      EXPECT_TRUE(reply.ends_with("refused: missing Host header") ||
                  reply.ends_with("refused: more than one Host header"))
          << reply;
    }
  }
}

// Connections that send nothing, drip a head or stall a body are closed;
// a kept-alive connection is allowed the longer idle time between requests.
TEST_F(Limits, SlowAndIdleConnectionsAreClosed) {
  ServerOptions options;
  options.header_timeout = std::chrono::milliseconds(300);
  options.body_timeout = std::chrono::milliseconds(300);
  options.idle_timeout = std::chrono::milliseconds(1500);
  Serve(options);
  const uint16_t port = server_->Port();

  // A new connection starts under the head's time limit, not the idle one, so it is closed even
  // though no byte ever came.
  auto silent = [port] {
    RawConnection connection(port);
    bool closed = false;
    EXPECT_EQ(connection.ReadToClose(&closed), "");
    EXPECT_TRUE(closed) << "a connection that never sends a head";
  };
  auto dripping_head = [port] {
    RawConnection connection(port);
    // The limit covers the whole head: at 50 ms a byte, 300 ms allow about six bytes. The padding
    // adds some ten seconds of sending, because a send just after the server's close may still
    // succeed and only a later one fails.
    const std::string head = Head("GET /ping HTTP/1.1") + std::string(200, ' ');
    size_t sent = 0;
    while (sent < head.size() && connection.Send(head.substr(sent, 1))) {
      ++sent;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_LT(sent, head.size()) << "a head sent a byte at a time, each well within the time limit";
  };
  auto stalled_body = [port] {
    RawConnection connection(port);
    connection.Send(Head("POST /echo HTTP/1.1", "Host: test\r\nContent-Length: 10\r\n") + "12345");
    bool closed = false;
    EXPECT_EQ(connection.ReadToClose(&closed), "");
    EXPECT_TRUE(closed) << "a body that stops half-way";
  };
  auto kept_alive = [port] {
    RawConnection connection(port);
    connection.Send(Head("GET /ping HTTP/1.1"));
    EXPECT_EQ(connection.ReadReply().body(), "pong");
    // Longer than the head's time limit, well within the idle time.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    connection.Send(Head("GET /ping HTTP/1.1"));
    EXPECT_EQ(connection.ReadReply().body(), "pong");
    bool closed = false;
    EXPECT_EQ(connection.ReadToClose(&closed), "");
    EXPECT_TRUE(closed) << "an idle kept-alive connection";
  };
  std::vector<std::thread> clients;
  // The clients run at the same time, so their waits overlap and the server has to time each
  // connection separately.
  for (const std::function<void()>& client : std::vector<std::function<void()>>{silent, dripping_head, stalled_body, kept_alive}) {
    clients.emplace_back(client);
  }
  for (auto& client : clients) client.join();
  ExpectServing();
}

// The worker sends what the socket takes at once and the I/O thread the
// rest: a reply larger than the socket buffer arrives whole to a client that
// reads slowly, requests sent back to back are answered in order on the same
// connection, and a client that stops reading is dropped after the time limit.
TEST_F(Limits, RepliesArriveWholeAndInOrderHoweverTheClientReads) {
  ServerOptions options;
  // The body time-out also limits each write of a reply and starts anew whenever the client takes
  // a piece. The 200 ms pause below stays within it; the 2,500 ms pause does not.
  options.body_timeout = std::chrono::milliseconds(500);
  Serve(options);
  const uint16_t port = server_->Port();

  RawConnection slow(port);
  // Both requests go out in one send, so /ping is already waiting while the large reply is written
  // and must not be answered ahead of it or lost.
  slow.Send(Head("GET /large HTTP/1.1") + Head("GET /ping HTTP/1.1"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the socket buffer fills meanwhile
  Response large = slow.ReadReply();
  EXPECT_EQ(large.result_int(), 200);
  // Compared inside EXPECT_TRUE so that a failure prints a size instead of two 16 MiB strings.
  EXPECT_TRUE(large.body() == LargeBody()) << "got " << large.body().size() << " bytes";
  EXPECT_EQ(slow.ReadReply().body(), "pong");

  RawConnection stalled(port);
  stalled.Send(Head("GET /large HTTP/1.1"));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // past the limit and the sweep
  bool closed = false;
  const std::string received = stalled.ReadToClose(&closed);
  EXPECT_TRUE(closed);
  EXPECT_LT(received.size(), LargeBody().size()) << "a client that stopped reading is not served to the end";
  ExpectServing();
}

// Beyond the worker limit requests queue; beyond the queue they are refused
// with 503 and the connection closes, and the queued request runs later.
TEST_F(Limits, RequestsBeyondTheWorkersAndTheQueueAreRefused) {
  ServerOptions options;
  // Two /block requests take both workers, the first /ping takes the one place in the queue, and
  // the second /ping finds no room.
  options.workers = {.floor = 0, .limit = 2, .queue_limit = 1};
  Serve(options);
  const uint16_t port = server_->Port();
  auto first = std::async(std::launch::async, [port] { return Client(port).Get("/block").body(); });
  auto second = std::async(std::launch::async, [port] { return Client(port).Get("/block").body(); });
  // Both handlers must be running before /ping is sent; a /block still queued would take the place
  // meant for it.
  blocked_.wait();
  RawConnection queued(port);
  queued.Send(Head("GET /ping HTTP/1.1"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it reach the queue

  RawConnection refused(port);
  refused.Send(Head("GET /ping HTTP/1.1"));
  // The refusal arrives while both workers are still blocked, so it cannot depend on one becoming
  // free.
  std::string reply = refused.ReadToClose();
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 503 ")) << reply;
  EXPECT_TRUE(reply.ends_with("refused: server busy, try again later")) << reply;

  // Has to precede the reads below: the queued /ping gets a worker only once a /block handler
  // returns.
  Release();
  EXPECT_EQ(queued.ReadReply().body(), "pong");
  EXPECT_EQ(first.get(), "released");
  EXPECT_EQ(second.get(), "released");
}

}  // namespace
}  // namespace router
