// The cost of our storage layer over the client libraries it wraps: time per
// first-row query through sql::Pool compared with the same statement sent with
// libpq directly, and per GET through redis::Client compared with hiredis.
//
//   layer_bench "<libpq conninfo>" <redis host> <redis port> <redis password> [iterations]
#include <hiredis/hiredis.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "internal/domain/province.h"
#include "pkg/redis/client.h"
#include "pkg/sql/pool.h"

namespace {

// Returns the mean over the timed calls, after a tenth as many untimed ones: 5000 iterations are
// preceded by 500. The count must be above zero, as it is the divisor.
double MicrosPerCall(int iterations, const std::function<void()>& call) {
  for (int i = 0; i < iterations / 10; ++i) call();  // warm-up
  auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < iterations; ++i) call();
  std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - begin;
  return spent.count() / iterations;
}

void Report(const char* what, double ours, double raw) {
  // With ours at 120 us and raw at 100 us the overhead is +20.0%.
  std::printf("%-34s ours %8.1f us   raw %8.1f us   overhead %+6.1f%%\n", what, ours, raw, (ours / raw - 1) * 100);
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "layer_bench: %s\n", why.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) Fail("usage: layer_bench <conninfo> <redis host> <redis port> <redis password> [iterations]");
  const std::string conninfo = argv[1];
  const int iterations = argc > 5 ? std::atoi(argv[5]) : 5000;

  auto pool = sql::Pool::Open(conninfo);
  if (!pool) Fail(pool.message());
  PGconn* raw = PQconnectdb(conninfo.c_str());
  if (PQstatus(raw) != CONNECTION_OK) Fail(PQerrorMessage(raw));

  const std::string id = "01J0BENCH00000000000000001";
  // The conflict clause lets the row of an earlier run stand. The outcome is not read here; if the
  // row is missing, the first raw query stops the run because it does not get exactly one row.
  PQclear(PQexec(raw, ("INSERT INTO province (id, name) VALUES ('" + id + "', 'Bench') ON CONFLICT DO NOTHING").c_str()));
  const std::string statement =
      "SELECT * FROM \"province\" WHERE id = '" + id + "' ORDER BY \"province\".\"id\" LIMIT 1";

  double ours_sql = MicrosPerCall(iterations, [&] {
    auto row = (*pool)->Table("province").Where("id = ?", id).First<domain::Province>();
    if (!row) Fail(row.message());
  });
  // This side checks that one row came back but reads no column, while First yields a
  // domain::Province, so building the record counts as overhead of the layer.
  double raw_sql = MicrosPerCall(iterations, [&] {
    PGresult* res = PQexec(raw, statement.c_str());
    if (PQresultStatus(res) != PGRES_TUPLES_OK || PQntuples(res) != 1) Fail(PQresultErrorMessage(res));
    PQclear(res);
  });
  Report("PostgreSQL first row by id", ours_sql, raw_sql);
  PQfinish(raw);

  redis::Options options;
  options.host = argv[2];
  options.port = std::atoi(argv[3]);
  options.password = argv[4];
  auto client = redis::Open(options);
  if (!client) Fail(client.message());
  redisContext* ctx = redisConnect(options.host.c_str(), options.port);
  // hiredis reports a failed connection in err and returns null only when it cannot allocate the
  // context, so both are tested.
  if (ctx == nullptr || ctx->err) Fail("hiredis connect failed");
  // Sent only when there is a password, since a server without one answers AUTH with an error. A
  // refused password shows up at the first raw GET, whose reply is then not a string.
  if (!options.password.empty()) freeReplyObject(redisCommand(ctx, "AUTH %s", options.password.c_str()));
  // Both loops read this key, so its 600 seconds must outlast them; once it expires, GET finds
  // nothing and the run fails.
  if (auto set = (*client)->SetEx("bench:key", "some value of a login record", std::chrono::seconds(600)); !set) {
    Fail(set.message());
  }

  double ours_redis = MicrosPerCall(iterations, [&] {
    auto value = (*client)->Get("bench:key");
    // A call that succeeds but finds no value is a failure too, so misses are never timed as hits.
    if (!value || !*value) Fail("GET failed");
  });
  double raw_redis = MicrosPerCall(iterations, [&] {
    auto* reply = static_cast<redisReply*>(redisCommand(ctx, "GET %s", "bench:key"));
    if (reply == nullptr || reply->type != REDIS_REPLY_STRING) Fail("hiredis GET failed");
    freeReplyObject(reply);
  });
  Report("Redis GET", ours_redis, raw_redis);
  redisFree(ctx);
  return 0;
}
