#pragma once
// The standard process metrics (CPU time, memory, file descriptors, start
// time), read from /proc at every scrape.
#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include <vector>

namespace middleware {

class ProcessCollector : public prometheus::Collectable {
 public:
  // A value that cannot be read at this scrape is left out of it.
  std::vector<prometheus::MetricFamily> Collect() const override;
};

}  // namespace middleware
