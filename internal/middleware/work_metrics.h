#pragma once
// The series of the process's own work: import jobs and rows, the log queue,
// and the build.
#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include <vector>

namespace middleware {

class WorkCollector : public prometheus::Collectable {
 public:
  std::vector<prometheus::MetricFamily> Collect() const override;
};

// The version and commit the build was configured from ("unknown" when git
// could not tell).
const char* BuildVersion();
const char* BuildCommit();

}  // namespace middleware
