#include "internal/middleware/metrics.h"

#include <prometheus/counter.h>
#include <prometheus/histogram.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace middleware {
namespace {

// The method label: the methods of HTTP keep their names, any other token is
// counted as kOtherMethod, so that made-up methods add no series.
std::string MethodLabel(std::string_view method) {
  static constexpr std::array<std::string_view, 9> kKnown{"GET",     "HEAD",    "POST",  "PUT",  "DELETE",
                                                          "CONNECT", "OPTIONS", "TRACE", "PATCH"};
  const bool known = std::find(kKnown.begin(), kKnown.end(), method) != kKnown.end();
  return std::string(known ? method : kOtherMethod);
}

// The path label: the pattern of the route the request matched
// ("/master-data/cities/:id"), whatever the path's text and whether a guard
// admitted the request, and kUnroutedPath for a request that matched none.
// Only the registered routes name series, so no caller can add any.
std::string PathLabel(const router::Context& c) {
  const std::string_view route = c.FullPath();
  return std::string(route.empty() ? kUnroutedPath : route);
}

// The two request metrics and, per label set, the series they hold. Looking a
// series up in its family builds a throw-away histogram each time, so the
// series found are kept here by their label values.
class RequestMetrics {
 public:
  explicit RequestMetrics(prometheus::Registry& registry)
      : requests_(prometheus::BuildCounter()
                      .Name("http_requests_total")
                      .Help("Total number of HTTP requests")
                      .Register(registry)),
        durations_(prometheus::BuildHistogram()
                       .Name("http_request_duration_seconds")
                       .Help("HTTP request duration in seconds")
                       .Register(registry)) {}

  void Observe(const std::string& method, const std::string& path, const std::string& status,
               double seconds) {
    Series series = Find(method, path, status);
    series.count->Increment();
    series.duration->Observe(seconds);
  }

 private:
  struct Series {
    prometheus::Counter* count;
    prometheus::Histogram* duration;
  };

  Series Find(const std::string& method, const std::string& path, const std::string& status) {
    std::string key = method + '\n' + path + '\n' + status;
    {
      std::shared_lock lock(mu_);
      if (auto it = series_.find(key); it != series_.end()) return it->second;
    }
    static const prometheus::Histogram::BucketBoundaries kBuckets{
        0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
    prometheus::Labels labels{{"method", method}, {"path", path}, {"status", status}};
    Series series{&requests_.Add(labels), &durations_.Add(labels, kBuckets)};
    std::unique_lock lock(mu_);
    return series_.try_emplace(std::move(key), series).first->second;
  }

  prometheus::Family<prometheus::Counter>& requests_;
  prometheus::Family<prometheus::Histogram>& durations_;
  std::shared_mutex mu_;
  std::unordered_map<std::string, Series> series_;
};

RequestMetrics& Requests() {
  static RequestMetrics metrics(MetricsRegistry());
  return metrics;
}

// Registers the request metrics while the program loads, before start-up.
[[maybe_unused]] const RequestMetrics& kRegisteredAtLoad = Requests();

}  // namespace

prometheus::Registry& MetricsRegistry() {
  static prometheus::Registry registry;
  return registry;
}

router::HandlerFunc MetricsMiddleware() {
  return [](router::Context& c) {
    auto start = std::chrono::steady_clock::now();
    c.Next();
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    Requests().Observe(MethodLabel(c.Method()), PathLabel(c), std::to_string(c.StatusCode()), elapsed.count());
  };
}

}  // namespace middleware
