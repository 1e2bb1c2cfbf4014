#pragma once
// Cross-origin sharing: replies are marked shareable and preflights are
// answered here.
#include <string>
#include <vector>

#include "pkg/router/context.h"

namespace handlers {

// Without `allowed_origins`, every reply gets the four Access-Control-Allow-*
// headers with the origin "*" (replacing earlier values). With them, only a
// request whose Origin header is one of them gets the headers, naming that
// origin, and every reply carries "Vary: Origin", since it depends on that
// header. Either way an OPTIONS request ends the chain with 204 and no body.
router::HandlerFunc CORSMiddleware(std::vector<std::string> allowed_origins = {});

}  // namespace handlers
