#pragma once
// Request counts and durations for the Prometheus exposition at GET /metrics.
#include "pkg/router/context.h"

#include <prometheus/registry.h>

#include <string>
#include <string_view>

namespace middleware {

// The process-wide registry. "http_requests_total" and
// "http_request_duration_seconds" are registered with it when the program
// loads; a registration failure ends the process.
prometheus::Registry& MetricsRegistry();

// The path label of every request that matched no route.
inline constexpr std::string_view kUnroutedPath = "(unrouted)";
// The method label of every request whose method is none of HTTP's own.
inline constexpr std::string_view kOtherMethod = "OTHER";

// Counts and times the rest of the chain under (method, path, final status).
// The path label is the pattern of the matched route ("/master-data/cities/:id",
// "/docs/*filepath"), also for a request that its guard refused, and
// kUnroutedPath for a request that matched no route.
router::HandlerFunc MetricsMiddleware();

// Answers GET /metrics: the registry and the process metrics in the text
// exposition format, gzip-compressed when the client accepts it.
router::HandlerFunc MetricsHandler();

}  // namespace middleware
