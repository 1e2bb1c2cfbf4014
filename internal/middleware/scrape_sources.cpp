/*
 * Keeps one process-wide list of collectables and gathers their families for a scrape. Registering
 * appends to the list, destroying the registration erases from it, and the same lock covers both
 * and the reading.
 */
#include "internal/middleware/scrape_sources.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace middleware {
namespace {

// Held while a scrape reads the sources, so that a registration that ends
// waits for it.
struct Sources {
  std::mutex lock;
  std::vector<std::shared_ptr<const prometheus::Collectable>> list;
};

Sources& Registered() {
  static Sources sources;
  return sources;
}

}  // namespace

ScrapeRegistration::~ScrapeRegistration() {
  Sources& sources = Registered();
  std::lock_guard guard(sources.lock);
  std::erase_if(sources.list, [this](const auto& source) { return source.get() == source_; });
}

std::unique_ptr<ScrapeRegistration> RegisterScrapeSource(std::shared_ptr<const prometheus::Collectable> source) {
  // Made before the push below, which moves `source` away and leaves it null.
  auto registration = std::make_unique<ScrapeRegistration>(source.get());
  Sources& sources = Registered();
  std::lock_guard guard(sources.lock);
  sources.list.push_back(std::move(source));
  return registration;
}

std::vector<prometheus::MetricFamily> CollectScrapeSources() {
  std::vector<prometheus::MetricFamily> families;
  Sources& sources = Registered();
  // The mutex is not recursive, so a source must not register another or end a registration from
  // within its Collect.
  std::lock_guard guard(sources.lock);
  for (const auto& source : sources.list) {
    for (auto& family : source->Collect()) families.push_back(std::move(family));
  }
  return families;
}

}  // namespace middleware
