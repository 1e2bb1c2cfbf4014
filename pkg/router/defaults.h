#pragma once
// The two handlers that Engine::New puts ahead of everything else.
#include <cstdio>

#include "pkg/router/context.h"

namespace router {

// One line per request once the chain has run:
// "[ROUTER] 2024/05/01 - 13:04:05 | 200 |   1.204ms | 203.0.113.5 | GET "/ping?x=1"",
// queued on the batch writer of `out` (standard output or standard error).
HandlerFunc ConsoleLogger(std::FILE* out);

// Turns an exception escaping the handlers after it into an empty 500 reply
// (and stops the chain); the exception's text goes to `out`.
HandlerFunc Recovery(std::FILE* out);

}  // namespace router
