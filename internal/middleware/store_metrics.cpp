/*
 * Reads the statistics of the named PostgreSQL pools and Redis connections into metric families
 * whenever a scrape calls Collect. The pool families are appended first, then those of Redis, to
 * the same vector. The names become label values, so one family holds the samples of every pool or
 * connection, and a side without any names adds no family at all.
 */
#include "internal/middleware/store_metrics.h"

#include "internal/middleware/families.h"
#include "pkg/redis/command_stats.h"
#include "pkg/sql/pool_stats.h"

namespace middleware {
namespace {

using prometheus::MetricType;

// A relaxed load gives a whole value but no order between values, so the figures of one scrape may
// stem from slightly different moments.
double Read(const std::atomic<int64_t>& value) { return static_cast<double>(value.load(std::memory_order_relaxed)); }
double Read(const std::atomic<uint64_t>& value) { return static_cast<double>(value.load(std::memory_order_relaxed)); }

void AddPoolFamilies(std::vector<prometheus::MetricFamily>& out) {
  auto open = NewFamily("db_pool_open_connections", "PostgreSQL connections open, idle or in use.", MetricType::Gauge);
  auto in_use = NewFamily("db_pool_in_use_connections", "PostgreSQL connections lent to a statement or transaction.",
                          MetricType::Gauge);
  auto waiting = NewFamily("db_pool_waiting_callers",
                           "Callers waiting for a PostgreSQL connection while all the pool may open are in use.",
                           MetricType::Gauge);
  auto errors = NewFamily("db_pool_errors_total",
                          "Failed PostgreSQL statements by cause: connection (none could be opened, the pool was "
                          "closed, or it broke or timed out under the statement), statement (the server failed it) "
                          "or busy (no connection came free within the wait).",
                          MetricType::Counter);
  auto latency = NewFamily("db_statement_duration_seconds",
                           "PostgreSQL statements from the pool's start on them (the wait for a connection "
                           "included) to their result.",
                           MetricType::Histogram);
  for (const auto& [name, stats] : sql::AllNamedPoolStats()) {
    const SampleLabels pool{{"pool", name}};
    AddSample(open, Read(stats->open), pool);
    AddSample(in_use, Read(stats->in_use), pool);
    AddSample(waiting, Read(stats->waiting), pool);
    // The three causes are samples of one family, told apart by `kind`, so that their sum is the
    // number of failed statements of the pool.
    AddSample(errors, Read(stats->connection_failures), {{"pool", name}, {"kind", "connection"}});
    AddSample(errors, Read(stats->statement_failures), {{"pool", name}, {"kind", "statement"}});
    AddSample(errors, Read(stats->busy_failures), {{"pool", name}, {"kind", "busy"}});
    AddHistogram(latency, stats->statement_seconds.Read(), pool);
  }
  // Works on pointers because the families are moved out, not copied. Without a named pool they
  // are all empty and none is added.
  for (auto* family : {&open, &in_use, &waiting, &errors, &latency}) {
    if (!family->metric.empty()) out.push_back(std::move(*family));
  }
}

void AddRedisFamilies(std::vector<prometheus::MetricFamily>& out) {
  auto commands = NewFamily("redis_commands_total", "Redis commands sent.", MetricType::Counter);
  auto errors = NewFamily("redis_command_errors_total",
                          "Redis commands that failed: no connection, a broken or timed-out connection, or an "
                          "error reply.",
                          MetricType::Counter);
  for (const auto& [name, stats] : redis::AllNamedCommandStats()) {
    AddSample(commands, Read(stats->commands), {{"connection", name}});
    AddSample(errors, Read(stats->failures), {{"connection", name}});
  }
  // Both families gain a sample in the same round of the loop, so this check speaks for the errors
  // too.
  if (commands.metric.empty()) return;
  out.push_back(std::move(commands));
  out.push_back(std::move(errors));
}

}  // namespace

std::vector<prometheus::MetricFamily> StoreCollector::Collect() const {
  std::vector<prometheus::MetricFamily> families;
  AddPoolFamilies(families);
  AddRedisFamilies(families);
  return families;
}

}  // namespace middleware
