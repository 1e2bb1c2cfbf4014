/*
 * Turns the configuration's reload counts into metric families, built anew at each collection.
 * WatchConfigReloads registers a collector over the Config; each Collect takes one ReloadStats
 * result and hands it to ConfigFamilies. That function works from those numbers alone, so it can
 * be called without a Config.
 */
#include "internal/middleware/config_metrics.h"

#include "internal/middleware/families.h"

namespace middleware {
namespace {

class ConfigCollector : public prometheus::Collectable {
 public:
  explicit ConfigCollector(std::shared_ptr<const config::Config> config) : config_(std::move(config)) {}
  std::vector<prometheus::MetricFamily> Collect() const override { return ConfigFamilies(config_->ReloadStats()); }

 private:
  // Shared ownership keeps the Config alive for as long as the collector exists.
  std::shared_ptr<const config::Config> config_;
};

}  // namespace

std::vector<prometheus::MetricFamily> ConfigFamilies(const config::Config::Reloads& reloads) {
  using prometheus::MetricType;
  // Sample values are doubles, hence the explicit casts of the counts: braces admit no implicit
  // narrowing.
  return SingleSampleFamilies({
      {"config_reloads_total", "Changes of the configuration file read since start.", MetricType::Counter,
       static_cast<double>(reloads.attempts)},
      {"config_reload_failures_total",
       "Changes of the configuration file that could not be read or parsed (the running configuration stayed).",
       MetricType::Counter, static_cast<double>(reloads.failures)},
      {"config_last_reload_successful", "1 when the last read of the configuration file took it, else 0.",
       MetricType::Gauge, reloads.last_succeeded ? 1.0 : 0.0},
      {"config_last_reload_success_timestamp_seconds",
       "When the configuration file was last read whole (at start or on a change), in seconds since the epoch.",
       MetricType::Gauge, reloads.last_success_seconds},
  });
}

std::unique_ptr<ScrapeRegistration> WatchConfigReloads(std::shared_ptr<const config::Config> config) {
  return RegisterScrapeSource(std::make_shared<ConfigCollector>(std::move(config)));
}

}  // namespace middleware
