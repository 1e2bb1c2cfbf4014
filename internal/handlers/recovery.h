#pragma once
// The failure guard of the global chain: an exception escaping the handlers
// below it becomes an empty 500 reply and a report on the error stream.
#include "pkg/router/context.h"

#include <iostream>

namespace handlers {

// Runs the rest of the chain; when any exception escapes it, writes the
// failure text, the request line and headers (credentials masked as "*") and
// the call stack to `out` in one piece, then answers 500 with an empty body
// and ends the chain.
router::HandlerFunc RecoveryMiddleware(std::ostream& out = std::cerr);

}  // namespace handlers
