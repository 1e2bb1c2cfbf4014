// Replies whose body the handler writes as it goes, through a real server.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <string>
#include <thread>

#include "pkg/router/server.h"

namespace router {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

// The body of /lines?n=N: N numbered lines of 100 bytes each.
std::string Line(int i) { return std::string(96 - std::to_string(i).size(), '.') + std::to_string(i) + " ok\n"; }
std::string Lines(int n) {
  std::string all;
  for (int i = 0; i < n; ++i) all += Line(i);
  return all;
}

class StreamedReplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // /lines/:n writes n lines; /cut/:n writes them and ends the body incomplete.
    for (const char* route : {"/lines/:n", "/cut/:n"}) {
      engine_.GET(route, [](Context& c) {
        const int n = std::stoi(c.Param("n"));
        c.BeginBody(200, "text/plain");
        for (int i = 0; i < n; ++i) {
          if (!c.AppendBody(Line(i))) break;
        }
        c.EndBody(c.FullPath() == "/lines/:n");
      });
    }
    ServerOptions options;
    options.io_threads = 1;
    server_ = std::make_unique<Server>(engine_, options);
    ASSERT_TRUE(server_->Listen("127.0.0.1", "0").ok());
    runner_ = std::thread([this] { server_->Run(); });
    stream_.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), server_->Port()));
  }
  void TearDown() override {
    server_->Stop();
    if (runner_.joinable()) runner_.join();
  }

  beast::error_code Get(const std::string& target, http::response<http::string_body>& reply) {
    http::request<http::empty_body> request(http::verb::get, target, 11);
    request.set(http::field::host, "test");
    http::write(stream_, request);
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 << 20);
    beast::error_code ec;
    http::read(stream_, buffer_, parser, ec);
    reply = parser.release();
    return ec;
  }

  Engine engine_;
  std::unique_ptr<Server> server_;
  std::thread runner_;
  net::io_context io_;
  beast::tcp_stream stream_{io_};
  beast::flat_buffer buffer_;
};

// Small bodies keep their length; large ones go out chunked with the same
// bytes, and the connection takes the next request afterwards.
TEST_F(StreamedReplyTest, LargeBodiesAreChunkedWithTheSameBytesAndTheConnectionStays) {
  for (int n : {0, 10, 20000, 3}) {
    http::response<http::string_body> reply;
    ASSERT_FALSE(Get("/lines/" + std::to_string(n), reply)) << n;
    EXPECT_EQ(reply.result_int(), 200);
    EXPECT_EQ(reply.body(), Lines(n)) << n;
    EXPECT_EQ(reply.chunked(), n == 20000) << n;
    EXPECT_EQ(reply.has_content_length(), n != 20000) << n;
    EXPECT_EQ(reply[http::field::content_type], "text/plain");
  }
}

// A body ended incomplete after it started to leave has no closing chunk:
// the client sees a cut-off reply and the end of the connection.
TEST_F(StreamedReplyTest, AnIncompleteBodyEndsTheConnectionWithoutTheClosingChunk) {
  http::response<http::string_body> reply;
  const beast::error_code ec = Get("/cut/20000", reply);
  EXPECT_EQ(ec, http::error::partial_message) << ec.message();
}

}  // namespace
}  // namespace router
