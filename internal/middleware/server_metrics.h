#pragma once
// The HTTP server's series: connections open and its worker pool (busy,
// queued, refused).
#include <memory>

#include "internal/middleware/scrape_sources.h"
#include "pkg/router/server.h"

namespace middleware {

// The series of a server's snapshot.
std::vector<prometheus::MetricFamily> ServerFamilies(const router::Server::Stats& stats);

// Reads `server` at every scrape until the registration goes, which must be
// before the server does.
[[nodiscard]] std::unique_ptr<ScrapeRegistration> WatchServer(const router::Server& server);

}  // namespace middleware
