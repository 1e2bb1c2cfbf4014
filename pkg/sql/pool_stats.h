#pragma once
// What the pools opened under one name ("master", "slave") hold and have
// done, for the metrics exposition. A name's statistics last as long as the
// process, so that its counts go on across the pools that replace each other
// under that name (a reload of the configuration reopens them): each pool
// adds its own connections and callers to the gauges and takes them out
// again as they go. Written with relaxed atomics beside the pool's own
// bookkeeping, so a statement pays no lock for them.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pkg/stats/histogram.h"

namespace sql {

// The gauges, moved under the pool's lock, sit on a cache line apart from
// the counters and the histogram that statements move.
struct PoolStats {
  // Gauges.
  alignas(64) std::atomic<int64_t> open{0};  // connections open (or being opened), idle or in use
  std::atomic<int64_t> in_use{0};   // connections lent to a statement or a transaction
  std::atomic<int64_t> waiting{0};  // callers waiting for a connection while all are in use

  // Counters of failed statements, each counted once under its cause.
  // A connection could not be opened, the pool was closed, or the connection
  // broke under the statement (the server went away, or did not answer
  // within the statement time-out and the connection was dropped).
  alignas(64) std::atomic<uint64_t> connection_failures{0};
  // The server refused or failed the statement (a constraint, a syntax or
  // serialization error), or its values could not be written into it.
  std::atomic<uint64_t> statement_failures{0};
  // No connection came free within the pool's wait.
  std::atomic<uint64_t> busy_failures{0};

  // Statements that reached a connection, from the moment the pool started
  // on them (the wait for a connection included) to their result.
  alignas(64) stats::Histogram statement_seconds{
      {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30}};
};

// The statistics of the pools named `name`, made on first use.
std::shared_ptr<PoolStats> NamedPoolStats(const std::string& name);
// Every name asked for so far with its statistics, in name order.
std::vector<std::pair<std::string, std::shared_ptr<PoolStats>>> AllNamedPoolStats();

}  // namespace sql
