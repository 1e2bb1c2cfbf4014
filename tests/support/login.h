#pragma once
// Logging in to a running service.
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

#include "tests/support/api_process.h"
#include "tests/support/envelope.h"

namespace support {

// The token of a login to `api`; throws with the reply when it is refused.
inline std::string Login(const ApiProcess& api, const std::string& email, const std::string& password) {
  auto reply = api.Client().Post("/login", nlohmann::json{{"email", email}, {"password", password}}.dump());
  if (reply.status != 200) throw std::runtime_error("login " + email + ": " + reply.body);
  return Data(reply)["token"];
}

}  // namespace support
