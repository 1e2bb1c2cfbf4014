#include "internal/middleware/login_key.h"

#include <nlohmann/json.hpp>

#include "pkg/jwt/base64url.h"
#include "pkg/memo/recent.h"

namespace middleware {

namespace {

std::optional<std::string> DeriveLoginRecordKey(std::string_view token) {
  const size_t first_dot = token.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  std::string_view payload = token.substr(first_dot + 1);
  payload = payload.substr(0, payload.find('.'));

  auto decoded = jwt::DecodeBase64URL(payload);
  if (!decoded) return std::nullopt;
  const auto claims = nlohmann::json::parse(*decoded, nullptr, false);
  if (!claims.is_object()) return std::nullopt;
  const auto uid = claims.find("uid");
  if (uid == claims.end() || !uid->is_string()) return std::nullopt;
  return "session_login:" + uid->get<std::string>() + ":" + std::string(token);
}

}  // namespace

// Every request of one login brings the same token: its key is derived once
// and kept (a token that gives no key is not kept).
std::optional<std::string> LoginRecordKey(std::string_view token) {
  static memo::Recent<std::string> derived;
  if (auto known = derived.Find(token)) return known;
  auto key = DeriveLoginRecordKey(token);
  if (key) derived.Keep(token, *key);
  return key;
}

}  // namespace middleware
