#pragma once
// The guard of the protected routes: admits a request whose bearer token (from
// the Authorization header or the token cookie) has a login record in Redis,
// found by its key "session_login:<uid>:<token>" (the uid from the token's own
// payload), and hands that record on under "auth", its key under "auth_key"
// and, when reads are routed (helpers::CallerHelper), the caller's last write
// position kept beside it under "auth_wrote".
#include <memory>

#include "pkg/helpers/helpers.h"
#include "pkg/router/context.h"

namespace middleware {

class AuthMiddleware {
 public:
  explicit AuthMiddleware(helpers::HelperPtr helper) : Helper(std::move(helper)) {}

  // The guard handler, for RouterGroup::WithGuard: it judges a request by its
  // head alone (the header and the cookie), so that a refused request's body
  // is never read. It holds the helper itself, so it may outlive this object.
  router::HandlerFunc Check() const;

  helpers::HelperPtr Helper;
};

std::unique_ptr<AuthMiddleware> NewAuthMiddleware(helpers::HelperPtr helper);

}  // namespace middleware
