#pragma once
// Where a reply goes whose body a handler writes as it goes: the server's
// connection, which sends it with chunked transfer encoding.
#include <boost/beast/http.hpp>

#include <string>

namespace router {

class BodySinkInterface {
 public:
  virtual ~BodySinkInterface() = default;
  // Sends the head (status and headers; the body is ignored). Called once,
  // before the first Write.
  virtual void Begin(boost::beast::http::response<boost::beast::http::string_body> head) = 0;
  // Sends a piece of the body, waiting while the client is too far behind.
  // False once the connection is gone: nothing more will be sent.
  virtual bool Write(std::string piece) = 0;
  // Ends the body: a complete one with the closing chunk; an incomplete one
  // by ending the connection without it, so that the client cannot take it
  // for a whole body.
  virtual void End(bool complete) = 0;
};

}  // namespace router
