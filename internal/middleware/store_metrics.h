#pragma once
// The series of the PostgreSQL pools (by pool name) and the Redis clients
// (by connection name), read from their named statistics at every scrape.
#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include <vector>

namespace middleware {

class StoreCollector : public prometheus::Collectable {
 public:
  std::vector<prometheus::MetricFamily> Collect() const override;
};

}  // namespace middleware
