#pragma once
// The envelope of every JSON reply, {"success", "message", "data"}, and the
// operations that write replies.
#include <optional>
#include <string>
#include <string_view>

#include "pkg/json/json.h"
#include "pkg/router/context.h"

namespace response {

inline constexpr std::string_view kContentType = "application/json; charset=utf-8";

struct APIResponse {
  bool success = false;
  std::string message;              // left out when empty
  std::optional<json::Value> data;  // left out when absent; written even when empty

  // Members in the order success, message, data.
  json::Value ToJSON() const;
};

// 200 {"success":true,"data":data}. A json::Map converts, keeping byte order.
void Success(router::Context& c, json::Value data);
// 201 {"success":true,"data":data}.
void Created(router::Context& c, json::Value data);
// `code` {"success":false,"message":message}; the chain goes on.
void Error(router::Context& c, int code, std::string_view message);

// Writes `envelope` with the given status.
void Reply(router::Context& c, int status, const APIResponse& envelope);

// Writes a value as the JSON body outside the envelope ({"message":"pong"}).
// A value that cannot be encoded gives the status with an empty body, and the
// failure is recorded on the request.
void JSON(router::Context& c, int status, const json::Value& value);
void JSON(router::Context& c, int status, const json::Map& value);

}  // namespace response
