/*
 * Builds a handler that writes the sharing headers and then either ends the request or passes it
 * on.
 */
#include "internal/handlers/cors.h"

namespace handlers {

router::HandlerFunc CORSMiddleware() {
  return [](router::Context& c) {
    c.SetHeader("Access-Control-Allow-Origin", "*");
    c.SetHeader("Access-Control-Allow-Credentials", "true");
    c.SetHeader("Access-Control-Allow-Headers",
                "Content-Type, Content-Length, Accept-Encoding, X-CSRF-Token, Authorization, accept, origin, "
                "Cache-Control, X-Requested-With");
    c.SetHeader("Access-Control-Allow-Methods", "POST, OPTIONS, GET, PUT, DELETE, PATCH");
    // Tested after the headers are set, so that the 204 reply to a preflight carries them too.
    if (c.Method() == "OPTIONS") {
      c.AbortWithStatus(204);
      return;
    }
    c.Next();
  };
}

}  // namespace handlers
