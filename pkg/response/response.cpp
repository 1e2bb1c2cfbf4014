#include "pkg/response/response.h"

#include <utility>

namespace response {
namespace {

void WriteEncoded(router::Context& c, int status, Result<std::string> body) {
  if (!body) {
    c.AddError(body.message());
    c.Data(status, kContentType, {});
    return;
  }
  c.Data(status, kContentType, std::move(body).value());
}

}  // namespace

json::Value APIResponse::ToJSON() const {
  json::Value out = json::Value::object();
  out["success"] = success;
  if (!message.empty()) out["message"] = message;
  if (data) out["data"] = *data;
  return out;
}

void Success(router::Context& c, json::Value data) {
  Reply(c, 200, APIResponse{.success = true, .message = {}, .data = std::move(data)});
}

void Created(router::Context& c, json::Value data) {
  Reply(c, 201, APIResponse{.success = true, .message = {}, .data = std::move(data)});
}

void Error(router::Context& c, int code, std::string_view message) {
  Reply(c, code, APIResponse{.success = false, .message = std::string(message), .data = std::nullopt});
}

void Reply(router::Context& c, int status, const APIResponse& envelope) { JSON(c, status, envelope.ToJSON()); }

void JSON(router::Context& c, int status, const json::Value& value) { WriteEncoded(c, status, json::Encode(value)); }

void JSON(router::Context& c, int status, const json::Map& value) { WriteEncoded(c, status, json::Encode(value)); }

}  // namespace response
