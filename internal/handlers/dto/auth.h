/*
 * Holds the credentials a login binds and the token it replies; only the request has Fields() with
 * rules, while the reply builds its JSON itself.
 */
#pragma once
// Request and reply records of login.
#include <string>

#include "pkg/binding/field.h"
#include "pkg/json/json.h"

namespace dto {

struct AuthRequest {
  std::string Email;
  std::string Password;
  static constexpr auto kName = "AuthRequest";
  static auto Fields() {
    // A four-character password fails min=5.
    return binding::Fields(binding::Field("Email", "email", &AuthRequest::Email, "required,email"),
                           binding::Field("Password", "password", &AuthRequest::Password, "required,min=5"));
  }
};

struct AuthResponse {
  std::string Token;

  json::Value ToJSON() const { return json::Value{{"token", Token}}; }
};

}  // namespace dto
