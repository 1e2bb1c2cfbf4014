/*
 * Sends one request at a time and blocks until its reply is read. The first Send opens the
 * connection, and stream_ keeps it for later ones until a reply ends keep-alive. Get and Post go
 * through Send, so they share its reconnecting and its exceptions.
 */
#pragma once
// A small synchronous HTTP/1.1 client for end-to-end tests (one connection,
// kept alive across requests).
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <map>
#include <memory>
#include <string>

namespace support {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = boost::asio::ip::tcp;

struct HttpReply {
  int status = 0;
  std::string body;
  bhttp::fields headers;
  // Names match in any letter case; an absent header gives the same empty string as an empty one.
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : std::string(it->value());
  }
};

class HttpClient {
 public:
  explicit HttpClient(int port, std::string host = "127.0.0.1") : host_(std::move(host)), port_(port) {}

  HttpReply Send(const std::string& method, const std::string& target, const std::string& body = "",
                 const std::map<std::string, std::string>& headers = {}) {
    if (!stream_) Connect();
    bhttp::request<bhttp::string_body> req(bhttp::string_to_verb(method), target, 11);
    if (req.method() == bhttp::verb::unknown) req.method_string(method);
    req.set(bhttp::field::host, host_);
    // set replaces, so a Host in `headers` wins over host_.
    for (const auto& [k, v] : headers) req.set(k, v);
    // An empty POST or PUT still gets its Content-Length: 0 from prepare_payload.
    if (!body.empty() || method == "POST" || method == "PUT") {
      req.body() = body;
      req.prepare_payload();
    }
    beast::error_code ec;
    bhttp::write(*stream_, req, ec);
    if (ec) {  // the server closed an idle connection: reconnect once
      Connect();
      bhttp::write(*stream_, req);
    }
    // Kept outside the loop: one read may also take in the first bytes of the message after a 100.
    beast::flat_buffer buffer;
    std::optional<bhttp::response_parser<bhttp::string_body>> parser;
    // An interim 100 Continue (to Expect: 100-continue) precedes the reply.
    do {
      parser.emplace();
      parser->body_limit(256u << 20);
      // A HEAD reply may announce a Content-Length but carries no body, so the read would wait for
      // it.
      if (method == "HEAD") parser->skip(true);
      bhttp::read(*stream_, buffer, *parser);
    } while (parser->get().result() == bhttp::status::continue_);
    auto res = parser->release();
    HttpReply reply{static_cast<int>(res.result_int()), res.body(), res.base()};
    if (!res.keep_alive()) stream_.reset();
    return reply;
  }

  HttpReply Get(const std::string& target, const std::map<std::string, std::string>& h = {}) { return Send("GET", target, "", h); }
  HttpReply Post(const std::string& target, const std::string& body, const std::map<std::string, std::string>& h = {}) {
    return Send("POST", target, body, h);
  }

 private:
  void Connect() {
    stream_ = std::make_unique<beast::tcp_stream>(ioc_);
    tcp::resolver resolver(ioc_);
    stream_->connect(resolver.resolve(host_, std::to_string(port_)));
  }

  // Declared before stream_, so that it is destroyed after the stream using it.
  boost::asio::io_context ioc_;
  std::string host_;
  int port_;
  std::unique_ptr<beast::tcp_stream> stream_;
};

}  // namespace support
