#pragma once
// The first step of every guarded handler: the authenticated user from the
// login record the guard stored under "auth".
#include <optional>

#include "internal/domain/user.h"
#include "pkg/helpers/helpers.h"
#include "pkg/router/context.h"

namespace handlers {

// The helper for the use cases of the request: the caller's view that the
// step after the guard stored under "helper" (middleware::CallerReads), else
// `service`.
helpers::HelperPtr RequestHelper(const router::Context& c, const helpers::HelperPtr& service);

// The caller, or nothing after replying 401 with the decoder's text.
std::optional<domain::User> Caller(const helpers::HelperInterface& helper, router::Context& c);

}  // namespace handlers
