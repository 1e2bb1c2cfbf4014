#include "pkg/router/server.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace router {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

// A blocking HTTP/1.1 client on one connection.
class Client {
 public:
  explicit Client(uint16_t port) : stream_(io_) {
    stream_.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  }

  Response Get(const std::string& target) {
    Request request(http::verb::get, target, 11);
    request.set(http::field::host, "127.0.0.1");
    http::write(stream_, request);
    Response response;
    http::read(stream_, buffer_, response);
    return response;
  }

  tcp::endpoint LocalEndpoint() const { return stream_.socket().local_endpoint(); }

 private:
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
    options.worker_floor = 1;
    server_ = std::make_unique<Server>(engine_, options);
    auto listening = server_->Listen("127.0.0.1", "0");
    ASSERT_TRUE(listening.ok()) << listening.message();
    runner_ = std::thread([this] { server_->Run(); });
  }

  void TearDown() override {
    server_->Stop();
    if (runner_.joinable()) runner_.join();
  }

  Engine engine_;
  std::promise<void> slow_started_;
  std::promise<void> fast_done_;
  std::shared_future<void> fast_served_ = fast_done_.get_future().share();
  std::unique_ptr<Server> server_;
  std::thread runner_;
};

TEST_F(ServerTest, BlockedHandlerDoesNotHoldUpOthersAndConnectionsStayOpen) {
  uint16_t port = server_->Port();
  auto slow = std::async(std::launch::async, [port] { return Client(port).Get("/slow").body(); });
  slow_started_.get_future().wait();

  Client client(port);
  auto before = client.LocalEndpoint();
  Response fast = client.Get("/fast");
  EXPECT_EQ(fast.body(), "fast");
  EXPECT_TRUE(fast.keep_alive());

  Response ip = client.Get("/ip");
  EXPECT_EQ(ip.body(), "127.0.0.1");
  EXPECT_EQ(client.LocalEndpoint(), before);  // the same connection served both

  EXPECT_EQ(slow.get(), "released");
}

TEST_F(ServerTest, ListeningOnATakenPortFails) {
  Engine other;
  Server second(other);
  auto listening = second.Listen("127.0.0.1", std::to_string(server_->Port()));
  ASSERT_FALSE(listening.ok());
  EXPECT_NE(listening.message().find("listen tcp 127.0.0.1:"), std::string::npos) << listening.message();
}

}  // namespace
}  // namespace router
