/*
 * Logs users in and out over HTTP and keeps the browser's token cookie in step. Login binds the
 * body, lets the use case issue a token, and returns that token both as a cookie and in the reply.
 * Logout runs behind a guard and removes the record found under the key in the request context.
 * Both build the cookie from the same settings and the shared `Cookie` attributes.
 */
#include "internal/handlers/router/auth/auth.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "internal/config/config.h"
#include "internal/database/connection_names.h"
#include "internal/handlers/dto/auth.h"
#include "internal/handlers/router/bind.h"
#include "internal/middleware/auth.h"
#include "internal/usecases/auth.h"
#include "internal/usecases/login_records.h"
#include "pkg/response/response.h"

namespace handlers::auth {
namespace {

// Max-Age of the token cookie: cookie.expiry_time in seconds; none (a
// browser-session cookie) when it is 0 or not a whole number.
std::optional<int> CookieMaxAge(const config::ConfigInterface& conf) {
  // "1800" gives 1800 and 3000000000 is cut to 2147483647, the largest int. Zero has to become
  // none, because Max-Age=0 would make the browser drop the new cookie at once.
  auto seconds = config::ParseWhole(config::GetText(conf, "cookie.expiry_time"));
  if (!seconds || *seconds == 0) return std::nullopt;
  return static_cast<int>(std::clamp<int64_t>(*seconds, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

void AuthHandler::Router() {
  auto self = shared_from_this();
  Engine.POST("/login", [self](router::Context& c) { self->Login(c); });
  // The guard covers logout only; login has to be reachable without a token.
  Engine.WithGuard(middleware::NewAuthMiddleware(Helper)->Check()).POST("/logout", [self](router::Context& c) {
    self->Logout(c);
  });
}

void AuthHandler::Login(router::Context& c) {
  auto request = BindStrict<dto::AuthRequest>(c);
  if (!request) return;

  auto token = usecases::NewAuthUsecase(Helper)->Login(request->Email, request->Password);
  if (!token) return response::Error(c, 401, token.message());

  const auto conf = Helper->Config();
  c.SetCookie(router::CookieSpec{.name = config::GetText(*conf, "cookie.name"),
                                 .value = *token,
                                 .path = "/",
                                 .max_age = CookieMaxAge(*conf),
                                 .http_only = true,
                                 .secure = Cookie.secure,
                                 .same_site = Cookie.same_site});
  response::Success(c, dto::AuthResponse{*token}.ToJSON());
}

void AuthHandler::Logout(router::Context& c) {
  const std::string key = c.GetString("auth_key");
  const auto master = Helper->GetRedis(database::kMaster);
  // A null client is turned into an error Status, so it takes the same warning path as a failed
  // delete.
  Status removed = master != nullptr ? usecases::LoginRecords(*master).RemoveKey(key)
                                     : Status(Err("redis connection \"master\" is not available"));
  if (!removed) Helper->Log()->Warn("Failed to delete the login record at logout", {logger::ErrorText("error", removed.message())});

  // Browsers match cookies by name, domain and path, so name and path must equal those used at
  // login; Max-Age=0 then expires the stored cookie.
  c.SetCookie(router::CookieSpec{.name = config::GetText(*Helper->Config(), "cookie.name"),
                                 .value = "",
                                 .path = "/",
                                 .max_age = 0,
                                 .http_only = true,
                                 .secure = Cookie.secure,
                                 .same_site = Cookie.same_site});
  response::Success(c, json::Value{{"message", "You are logged out"}});
}

// The handler keeps a reference to `engine`, which must outlive it. No route exists until Router()
// is called.
std::shared_ptr<AuthHandler> NewAuthHandler(helpers::HelperPtr helper, router::Engine& engine, CookieAttributes cookie) {
  return std::make_shared<AuthHandler>(std::move(helper), engine, cookie);
}

}  // namespace handlers::auth
