#pragma once
// POST /login and POST /logout.
#include <memory>

#include "internal/handlers/router/auth/cookie_attributes.h"
#include "pkg/helpers/helpers.h"
#include "pkg/router/context.h"
#include "pkg/router/engine.h"

namespace handlers::auth {

// Made through NewAuthHandler: the registered routes keep the handler alive.
// The token cookie, set at login and cleared at logout, carries `cookie`.
class AuthHandler : public std::enable_shared_from_this<AuthHandler> {
 public:
  AuthHandler(helpers::HelperPtr helper, router::Engine& engine, CookieAttributes cookie)
      : Helper(std::move(helper)), Engine(engine), Cookie(cookie) {}

  // Registers POST /login, and POST /logout behind a guard of its own.
  void Router();
  // Binds {"email", "password"}, logs the user in, sets the token cookie and
  // replies {"token"}; 400 for a bad body, 401 when the login fails.
  void Login(router::Context& c);
  // Deletes the login record the guard matched and clears the token cookie.
  void Logout(router::Context& c);

  helpers::HelperPtr Helper;
  router::Engine& Engine;
  CookieAttributes Cookie;
};

std::shared_ptr<AuthHandler> NewAuthHandler(helpers::HelperPtr helper, router::Engine& engine, CookieAttributes cookie);

}  // namespace handlers::auth
