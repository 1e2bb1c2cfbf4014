/*
 * Builds metric families from plain values and histogram snapshots. A family starts empty in
 * NewFamily and gains one metric per AddSample or AddHistogram call; SingleSampleFamilies pairs
 * NewFamily with AddSample for unlabelled values.
 */
#include "internal/middleware/families.h"

#include <limits>
#include <utility>

namespace middleware {

prometheus::MetricFamily NewFamily(std::string name, std::string help, prometheus::MetricType type) {
  return {std::move(name), std::move(help), type, {}};
}

void AddSample(prometheus::MetricFamily& family, double value, SampleLabels labels) {
  prometheus::ClientMetric metric;
  metric.label = std::move(labels);
  // The text serializer reads the member that matches the family's type, so a counter's value
  // stored in the gauge would show as 0.
  if (family.type == prometheus::MetricType::Counter) {
    metric.counter.value = value;
  } else {
    metric.gauge.value = value;
  }
  family.metric.push_back(std::move(metric));
}

void AddHistogram(prometheus::MetricFamily& family, const stats::Histogram::Snapshot& snapshot,
                  SampleLabels labels) {
  prometheus::ClientMetric metric;
  metric.label = std::move(labels);
  // Bounds {0.1, 1} with cumulative counts {3, 5, 6} give buckets of 3 up to 0.1, 5 up to 1 and 6
  // up to +Inf.
  for (size_t i = 0; i < snapshot.cumulative.size(); ++i) {
    const double bound =
        i < snapshot.upper_bounds.size() ? snapshot.upper_bounds[i] : std::numeric_limits<double>::infinity();
    metric.histogram.bucket.push_back({snapshot.cumulative[i], bound});
  }
  // The last cumulative count is the total, 6 in that example; an empty snapshot gives 0.
  metric.histogram.sample_count = snapshot.cumulative.empty() ? 0 : snapshot.cumulative.back();
  metric.histogram.sample_sum = snapshot.sum_seconds;
  family.metric.push_back(std::move(metric));
}

std::vector<prometheus::MetricFamily> SingleSampleFamilies(std::initializer_list<SingleSample> samples) {
  std::vector<prometheus::MetricFamily> families;
  families.reserve(samples.size());
  for (const SingleSample& sample : samples) {
    families.push_back(NewFamily(sample.name, sample.help, sample.type));
    AddSample(families.back(), sample.value);
  }
  return families;
}

}  // namespace middleware
