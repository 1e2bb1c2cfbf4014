/*
 * Counts durations in buckets and sums them, both in whole nanoseconds. Observe adds to one bucket
 * only; Read turns those separate counts into cumulative ones and the sum into seconds.
 */
#include "pkg/stats/histogram.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace stats {

Histogram::Histogram(std::vector<double> upper_bounds)
    : upper_bounds_(std::move(upper_bounds)), counts_(new std::atomic<uint64_t>[upper_bounds_.size() + 1]) {
  // With less_equal, equal neighbours also count as out of order, so {0.1, 0.1} is refused.
  if (!std::is_sorted(upper_bounds_.begin(), upper_bounds_.end(), std::less_equal<>())) {
    throw std::invalid_argument("histogram bounds must ascend");
  }
  bounds_ns_.reserve(upper_bounds_.size());
  for (double bound : upper_bounds_) bounds_ns_.push_back(std::llround(bound * 1e9));
  for (size_t i = 0; i <= upper_bounds_.size(); ++i) counts_[i].store(0, std::memory_order_relaxed);
}

void Histogram::Observe(std::chrono::nanoseconds elapsed) {
  const int64_t ns = elapsed.count();
  // Finds the first bound not below `ns`: with a bound of 1000000, that value stays in its bucket
  // and 1000001 moves on. Past every bound the index is the bound count, the extra last slot.
  const size_t bucket = std::lower_bound(bounds_ns_.begin(), bounds_ns_.end(), ns) - bounds_ns_.begin();
  counts_[bucket].fetch_add(1, std::memory_order_relaxed);
  sum_ns_.fetch_add(ns, std::memory_order_relaxed);
}

Histogram::Snapshot Histogram::Read() const {
  Snapshot snapshot;
  snapshot.upper_bounds = upper_bounds_;
  snapshot.cumulative.reserve(upper_bounds_.size() + 1);
  uint64_t below = 0;
  for (size_t i = 0; i <= upper_bounds_.size(); ++i) {
    below += counts_[i].load(std::memory_order_relaxed);
    snapshot.cumulative.push_back(below);
  }
  snapshot.sum_seconds = static_cast<double>(sum_ns_.load(std::memory_order_relaxed)) / 1e9;
  return snapshot;
}

}  // namespace stats
