#pragma once
// The envelope of every JSON reply, {"success", "message", "data"}, and the
// operations that write replies.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/json/json.h"
#include "pkg/result/result.h"
#include "pkg/router/context.h"

namespace response {

inline constexpr std::string_view kContentType = "application/json; charset=utf-8";

// Written with its members in the order success, message, data.
struct APIResponse {
  bool success = false;
  std::string message;              // left out when empty
  std::optional<json::Value> data;  // left out when absent; written even when empty
};

// 200 {"success":true,"data":data}. A json::Map converts, keeping byte order.
void Success(router::Context& c, json::Value data);
// 201 {"success":true,"data":data}.
void Created(router::Context& c, json::Value data);
// The seconds a 503 reply asks the client to wait before trying again: a
// store that failed over is usually back within them.
inline constexpr std::string_view kRetryAfterSeconds = "2";

// `code` {"success":false,"message":message}; the chain goes on. A 503
// carries Retry-After: kRetryAfterSeconds.
void Error(router::Context& c, int code, std::string_view message);

// The data of a reply written as it goes (SuccessStream): JSON text and
// encoded values, each sent on as it is added.
class StreamWriter {
 public:
  // Adds JSON text as it is. False when the reply must stop: the client is
  // gone, or a value could not be encoded.
  bool Text(std::string_view text);
  // Adds the encoding of a value; false as for Text, and when the value
  // cannot be encoded.
  bool Encoded(const json::Value& value);
  bool Encoded(const json::Map& value);

 private:
  friend void SuccessStream(router::Context& c, const std::function<Status(StreamWriter&)>& write_data);
  explicit StreamWriter(router::Context& c) : c_(c) {}
  template <class V>
  bool Encode(const V& value);

  router::Context& c_;
  std::string piece_;
  bool gone_ = false;
  std::optional<std::string> encoding_failure_;
};

// 200 {"success":true,"data":...}, byte for byte what Success gives for the
// whole data, with the data `write_data` adds written as it comes: a long
// reply leaves while it is read (router::Context::AppendBody), so that it
// never has to be held whole. A failure of `write_data` before any of the
// reply has left gives the 500 failure reply (a value that cannot be
// encoded: the empty 200 of JSON; a store that cannot be reached: 503); after, the reply ends incomplete and the
// connection with it, and the failure is recorded on the request.
void SuccessStream(router::Context& c, const std::function<Status(StreamWriter&)>& write_data);

// The items of a list reply, a comma before each but the first.
class ListWriter {
 public:
  explicit ListWriter(StreamWriter& out) : out_(out) {}
  // False when the list must stop (StreamWriter::Encoded).
  bool Add(const json::Value& item);

 private:
  StreamWriter& out_;
  size_t count_ = 0;
};

// 200 {"success":true,"data":[...]}: SuccessStream of a list whose items
// `fill` adds; a failure after the first byte leaves the list without its
// closing bracket.
void SuccessList(router::Context& c, const std::function<Status(ListWriter&)>& fill);

// Where a reply's data written as it goes is sent: Write is false once the
// client is gone.
class BodyWriter {
 public:
  explicit BodyWriter(router::Context& c) : c_(c) {}
  bool Write(std::string_view piece);
  bool Gone() const { return gone_; }

 private:
  router::Context& c_;
  bool gone_ = false;
};

// 200 {"success":true,"data":...} with the data that `fill` writes as it
// goes (router::Context::AppendBody), for data too long to hold whole. A
// failure of `fill` before any of the reply has left gives the 500 failure
// reply; after, the reply ends incomplete and the connection with it, and
// the failure is recorded on the request.
void SuccessStream(router::Context& c, const std::function<Status(BodyWriter&)>& fill);

// 200 {"success":true,"data":...} whose data `write_data` appends to the
// reply's text, for data that is cheaper to write than to build as a value.
// A failure of `write_data` gives the empty 200 of unencodable data.
void SuccessWith(router::Context& c, const std::function<Status(std::string&)>& write_data);

// Writes `envelope` with the given status.
void Reply(router::Context& c, int status, const APIResponse& envelope);

// Writes a value as the JSON body outside the envelope ({"message":"pong"}).
// A value that cannot be encoded gives the status with an empty body, and the
// failure is recorded on the request.
void JSON(router::Context& c, int status, const json::Value& value);
void JSON(router::Context& c, int status, const json::Map& value);

}  // namespace response
