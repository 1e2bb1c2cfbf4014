/*
 * Turns a server's snapshot into one-sample families and adds them to the scrape: WatchServer
 * registers a collector, and each Collect on it takes a new snapshot.
 */
#include "internal/middleware/server_metrics.h"

#include "internal/middleware/families.h"

namespace middleware {
namespace {

class ServerCollector : public prometheus::Collectable {
 public:
  // Keeps a reference, not a copy, so the server has to outlive the last Collect.
  explicit ServerCollector(const router::Server& server) : server_(server) {}
  std::vector<prometheus::MetricFamily> Collect() const override { return ServerFamilies(server_.Snapshot()); }

 private:
  const router::Server& server_;
};

}  // namespace

std::vector<prometheus::MetricFamily> ServerFamilies(const router::Server::Stats& stats) {
  using prometheus::MetricType;
  // The refusals are a running total and so a counter; the other values can fall again and are
  // gauges.
  return SingleSampleFamilies({
      {"http_open_connections", "HTTP client connections open.", MetricType::Gauge,
       static_cast<double>(stats.connections)},
      {"http_worker_pool_workers", "Worker threads of the HTTP server, busy or idle.", MetricType::Gauge,
       static_cast<double>(stats.workers.workers)},
      {"http_worker_pool_busy_workers", "Worker threads running a request.", MetricType::Gauge,
       static_cast<double>(stats.workers.busy)},
      {"http_worker_pool_queued_requests", "Requests waiting for a worker thread.", MetricType::Gauge,
       static_cast<double>(stats.workers.queued)},
      {"http_worker_pool_refused_requests_total",
       "Requests refused with 503 because every worker was busy and the queue was full.", MetricType::Counter,
       static_cast<double>(stats.workers.refused)},
  });
}

// The list of sources owns the collector. The caller owns just the registration, and dropping it
// ends the watch.
std::unique_ptr<ScrapeRegistration> WatchServer(const router::Server& server) {
  return RegisterScrapeSource(std::make_shared<ServerCollector>(server));
}

}  // namespace middleware
