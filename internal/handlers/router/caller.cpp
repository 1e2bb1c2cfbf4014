/*
 * Decodes the stored login record into a user and sends the 401 itself, so handlers can just
 * return on an empty result.
 */
#include "internal/handlers/router/caller.h"

#include "pkg/response/response.h"

namespace handlers {

std::optional<domain::User> Caller(const helpers::HelperInterface& helper, router::Context& c) {
  auto user = helper.GetAuthInfo(c.GetString("auth"));
  if (!user) {
    response::Error(c, 401, user.message());
    return std::nullopt;
  }
  return std::move(*user);
}

}  // namespace handlers
