#pragma once
// Raw connections for the server's unit tests: requests written byte for
// byte, replies read to the server's close.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "pkg/router/context.h"

namespace router::testing {

// A connection that sends raw bytes and reads whatever comes back until the
// server closes it (or a generous bound passes).
class RawConnection {
 public:
  explicit RawConnection(uint16_t port) : socket_(io_) {
    socket_.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    timeval bound{10, 0};
    setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  }

  // False once the server has reset the connection.
  bool Send(const std::string& bytes) {
    boost::beast::error_code ec;
    boost::asio::write(socket_, boost::asio::buffer(bytes), ec);
    return !ec;
  }

  // Everything up to the server's close; `closed` tells whether it closed
  // (rather than the bound passing).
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

  // One reply read with the HTTP parser (the connection stays open).
  Response ReadReply() {
    Response response;
    http::read(socket_, buffer_, response);
    return response;
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

inline std::string Head(const std::string& request_line, const std::string& headers = "Host: test\r\n") {
  return request_line + "\r\n" + headers + "\r\n";
}

}  // namespace router::testing
