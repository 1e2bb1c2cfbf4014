/*
 * Finds the helper and the user for a request from values stored in its context.
 */
#include "internal/handlers/router/caller.h"

#include "pkg/response/response.h"

namespace handlers {

helpers::HelperPtr RequestHelper(const router::Context& c, const helpers::HelperPtr& service) {
  if (const std::any* stored = c.Get("helper")) {
    // The pointer form of any_cast yields null on another type, so a mismatch falls back to
    // `service`.
    if (const auto* view = std::any_cast<helpers::HelperPtr>(stored)) return *view;
  }
  return service;
}

std::optional<domain::User> Caller(const helpers::HelperInterface& helper, router::Context& c) {
  auto user = helper.GetAuthInfo(c.GetString("auth"));
  if (!user) {
    response::Error(c, 401, user.message());
    return std::nullopt;
  }
  return std::move(*user);
}

}  // namespace handlers
