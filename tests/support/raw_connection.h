#pragma once
// A connection for tests of what a server does with bytes no client library
// would send: raw request bytes out, and back either what arrives until the
// server closes the connection or one reply read with the HTTP parser.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace support {

// A request head: the request line, the header lines (each ending in CRLF)
// and the blank line.
inline std::string Head(const std::string& request_line, const std::string& headers = "Host: test\r\n") {
  return request_line + "\r\n" + headers + "\r\n";
}

// The body of a raw reply (after the blank line).
inline std::string BodyOf(const std::string& reply) {
  auto blank = reply.find("\r\n\r\n");
  return blank == std::string::npos ? "" : reply.substr(blank + 4);
}

// Reads give up once `bound` passes without a byte.
class RawConnection {
 public:
  explicit RawConnection(int port, std::chrono::seconds bound = std::chrono::seconds(20)) : socket_(io_) {
    socket_.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    timeval limit{static_cast<time_t>(bound.count()), 0};
    setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }

  // False once the server has reset the connection.
  bool Send(const std::string& bytes) {
    boost::beast::error_code ec;
    boost::asio::write(socket_, boost::asio::buffer(bytes), ec);
    return !ec;
  }

  // What arrives up to and including `marker` (all that arrived when the
  // connection ends first).
  std::string ReadUntil(const std::string& marker) {
    std::string received;
    char byte = 0;
    while (!received.ends_with(marker) && ::recv(socket_.native_handle(), &byte, 1, 0) == 1) received += byte;
    return received;
  }

  // Everything received; `closed` tells whether the server closed the
  // connection (rather than the bound passing).
  std::string ReadToClose(bool* closed = nullptr) {
    std::string received;
    char chunk[4096];
    while (true) {
      ssize_t n = ::recv(socket_.native_handle(), chunk, sizeof chunk, 0);
      if (n > 0) {
        received.append(chunk, static_cast<size_t>(n));
        continue;
      }
      if (closed) *closed = n == 0 || errno == ECONNRESET;
      return received;
    }
  }

  // One reply (the connection stays open).
  boost::beast::http::response<boost::beast::http::string_body> ReadReply() {
    boost::beast::http::response<boost::beast::http::string_body> reply;
    boost::beast::http::read(socket_, buffer_, reply);
    return reply;
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

}  // namespace support
