// Writes through a pool while the primary changes: four writers insert rows
// for `before` seconds, then the first server is made read-only and the
// second writable (what a failover does to the two), and the writers go on
// for `after` seconds. Prints the writes that succeeded and failed before
// and after the switch, the time from the switch to the last failed write,
// and whether writes succeeded again after it.
//   failover_bench POOL_URL FIRST_CONNINFO SECOND_CONNINFO [before_s after_s]
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pkg/sql/pool.h"

namespace {

using Clock = std::chrono::steady_clock;

void Admin(const std::string& conninfo, const std::string& sql) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  PGresult* result = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    std::fprintf(stderr, "%s: %s", sql.c_str(), PQerrorMessage(conn));
    std::exit(1);
  }
  PQclear(result);
  PQfinish(conn);
}

void SetReadOnly(const std::string& conninfo, bool read_only) {
  Admin(conninfo, std::string("ALTER SYSTEM SET default_transaction_read_only = ") + (read_only ? "on" : "off"));
  Admin(conninfo, "SELECT pg_reload_conf()");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s POOL_URL FIRST_CONNINFO SECOND_CONNINFO [before_s after_s]\n", argv[0]);
    return 2;
  }
  const std::string url = argv[1], first = argv[2], second = argv[3];
  const std::chrono::seconds before(argc > 4 ? std::atoi(argv[4]) : 2);
  const std::chrono::seconds after(argc > 5 ? std::atoi(argv[5]) : 4);
  SetReadOnly(first, false);
  SetReadOnly(second, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto pool = sql::Pool::Open(url);
  if (!pool) {
    std::fprintf(stderr, "open: %s\n", pool.message().c_str());
    return 1;
  }

  std::atomic<bool> switched{false}, stop{false};
  std::atomic<long> ok_before{0}, failed_before{0}, ok_after{0}, failed_after{0};
  std::mutex lock;
  Clock::time_point switch_time{}, last_failure{}, last_success{};
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&] {
      while (!stop) {
        const bool late = switched;
        auto written = (*pool)->Exec("INSERT INTO note (body) VALUES ('x')");
        if (!late) {
          (written ? ok_before : failed_before)++;
          continue;
        }
        (written ? ok_after : failed_after)++;
        std::lock_guard guard(lock);
        (written ? last_success : last_failure) = Clock::now();
      }
    });
  }
  std::this_thread::sleep_for(before);
  {
    std::lock_guard guard(lock);
    switch_time = Clock::now();
  }
  switched = true;
  SetReadOnly(first, true);
  SetReadOnly(second, false);
  std::this_thread::sleep_for(after);
  stop = true;
  for (auto& writer : writers) writer.join();

  const long outage_ms =
      last_failure == Clock::time_point{}
          ? 0
          : static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(last_failure - switch_time).count());
  const bool recovered = last_success > last_failure;
  std::printf("%8ld %8ld %8ld %8ld %10ld %10s\n", ok_before.load(), failed_before.load(), ok_after.load(),
              failed_after.load(), outage_ms, recovered ? "yes" : "no");
  return 0;
}
