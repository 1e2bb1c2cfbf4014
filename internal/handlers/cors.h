#pragma once
// Cross-origin sharing: every reply is marked shareable and preflights are
// answered here.
#include "pkg/router/context.h"

namespace handlers {

// Sets the four Access-Control-Allow-* headers (replacing earlier values);
// an OPTIONS request ends the chain with 204 and no body.
router::HandlerFunc CORSMiddleware();

}  // namespace handlers
