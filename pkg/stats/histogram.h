#pragma once
// A histogram of durations over fixed buckets, recorded with relaxed atomics:
// an observation takes no lock and costs two atomic additions, so it can sit
// on the path of every statement or request. A snapshot read while others
// record may miss the observations under way, so its sum and its counts can
// disagree by those for an instant; its cumulative counts never decrease.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace stats {

class Histogram {
 public:
  // `upper_bounds` in seconds, ascending; an observation counts in the first
  // bucket whose bound it does not exceed, else in the bucket above them all.
  explicit Histogram(std::vector<double> upper_bounds);

  Histogram(const Histogram&) = delete;
  Histogram& operator=(const Histogram&) = delete;

  void Observe(std::chrono::nanoseconds elapsed);

  struct Snapshot {
    std::vector<double> upper_bounds;  // seconds, as given
    // Observations at or below each bound, then the total (the bucket of
    // every observation): one more entry than the bounds.
    std::vector<uint64_t> cumulative;
    double sum_seconds = 0;
  };
  Snapshot Read() const;

 private:
  const std::vector<double> upper_bounds_;
  std::vector<int64_t> bounds_ns_;
  std::unique_ptr<std::atomic<uint64_t>[]> counts_;  // one per bucket, the one above the bounds last
  // Apart from the bounds that every observation reads.
  alignas(64) std::atomic<int64_t> sum_ns_{0};
};

}  // namespace stats
