#pragma once
// Collectables that GET /metrics reads at every scrape beside the registry,
// for parts of the service that come and go with an object (the server, the
// configuration): each is read for as long as its registration lives.
#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include <memory>
#include <vector>

namespace middleware {

class ScrapeRegistration {
 public:
  explicit ScrapeRegistration(const prometheus::Collectable* source) : source_(source) {}
  // Once it returns, the source is not read again; a scrape reading it is
  // waited for.
  ~ScrapeRegistration();
  ScrapeRegistration(const ScrapeRegistration&) = delete;
  ScrapeRegistration& operator=(const ScrapeRegistration&) = delete;

 private:
  const prometheus::Collectable* source_;
};

// Reads `source` at every scrape until the registration is destroyed.
[[nodiscard]] std::unique_ptr<ScrapeRegistration> RegisterScrapeSource(
    std::shared_ptr<const prometheus::Collectable> source);

// The families of every registered source, in the order they registered.
std::vector<prometheus::MetricFamily> CollectScrapeSources();

}  // namespace middleware
