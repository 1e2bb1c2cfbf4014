#pragma once
// The configuration's reload series: reloads, failed ones, and the last good read.
#include <memory>

#include "internal/config/config.h"
#include "internal/middleware/scrape_sources.h"

namespace middleware {

std::vector<prometheus::MetricFamily> ConfigFamilies(const config::Config::Reloads& reloads);

// Reads the reloads of `config` at every scrape until the registration goes.
[[nodiscard]] std::unique_ptr<ScrapeRegistration> WatchConfigReloads(std::shared_ptr<const config::Config> config);

}  // namespace middleware
