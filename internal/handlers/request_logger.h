#pragma once
// The access line written to the application log for every request.
#include "internal/logger/log.h"
#include "pkg/router/context.h"

namespace handlers {

// Runs the rest of the chain, then writes the fields status, method, path,
// query, ip, latency and user-agent: one error line per failure recorded on
// the request (the failure's text as message), otherwise "Server Error" at
// error for 5xx, "Request Success" at info below 400, "Client Error" at warn.
router::HandlerFunc RequestLoggerMiddleware(logger::LogPtr log);

}  // namespace handlers
