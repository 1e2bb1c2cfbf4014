/*
 * Builds the handler that sets the cross-origin headers before the rest of the chain runs. The
 * handler keeps its own list of origins, and an empty list selects the "*" branch.
 */
#include "internal/handlers/cors.h"

#include <algorithm>
#include <string_view>

namespace handlers {
namespace {

void AllowOrigin(router::Context& c, std::string_view origin) {
  c.SetHeader("Access-Control-Allow-Origin", origin);
  c.SetHeader("Access-Control-Allow-Credentials", "true");
  c.SetHeader("Access-Control-Allow-Headers",
              "Content-Type, Content-Length, Accept-Encoding, X-CSRF-Token, Authorization, accept, origin, "
              "Cache-Control, X-Requested-With");
  c.SetHeader("Access-Control-Allow-Methods", "POST, OPTIONS, GET, PUT, DELETE, PATCH");
}

}  // namespace

router::HandlerFunc CORSMiddleware(std::vector<std::string> allowed_origins) {
  return [allowed = std::move(allowed_origins)](router::Context& c) {
    if (allowed.empty()) {
      AllowOrigin(c, "*");
    } else {
      // Added before the match so that refused origins get it too; a cache could otherwise serve
      // one origin's reply to another.
      c.AddHeader("Vary", "Origin");
      const std::string origin = c.Header("Origin");
      // The comparison is exact, including case and port.
      if (std::find(allowed.begin(), allowed.end(), origin) != allowed.end()) AllowOrigin(c, origin);
    }
    // Preflights stop here without Next, so the headers must already be set.
    if (c.Method() == "OPTIONS") {
      c.AbortWithStatus(204);
      return;
    }
    c.Next();
  };
}

}  // namespace handlers
