#pragma once
// Building metric families by hand, for the series read from the service's
// parts at each scrape.
#include <prometheus/client_metric.h>
#include <prometheus/metric_family.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "pkg/stats/histogram.h"

namespace middleware {

using SampleLabels = std::vector<prometheus::ClientMetric::Label>;

// An empty family; samples are added with AddSample or AddHistogram.
prometheus::MetricFamily NewFamily(std::string name, std::string help, prometheus::MetricType type);

// A counter or gauge sample of the family's type.
void AddSample(prometheus::MetricFamily& family, double value, SampleLabels labels = {});

// A histogram sample: its buckets (the one above every bound as +Inf), count and sum.
void AddHistogram(prometheus::MetricFamily& family, const stats::Histogram::Snapshot& snapshot,
                  SampleLabels labels = {});

// One family of a single unlabelled sample per entry.
struct SingleSample {
  const char* name;
  const char* help;
  prometheus::MetricType type;
  double value;
};
std::vector<prometheus::MetricFamily> SingleSampleFamilies(std::initializer_list<SingleSample> samples);

}  // namespace middleware
