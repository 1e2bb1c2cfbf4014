// The raw cost of what one guarded request does, without the service: the
// guard's Redis GET of the login record by its key (or, with "scan", the
// earlier guard's SCAN walk of the whole key space for the token, then GET),
// then the request's SQL statements, issued directly with hiredis and libpq
// from many threads at once.
//
//   raw_driver <conninfo> <redis host> <redis port> <redis password> <login key> <byid|list> <id> <threads> <seconds> [get|scan]
//
// Prints "<requests per second> <p99 milliseconds>".
#include <hiredis/hiredis.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "raw_driver: %s\n", why.c_str());
  std::exit(1);
}

struct Settings {
  std::string conninfo, redis_host, redis_password, login_key, mode, id;
  int redis_port = 0;
};

// The guard: read the login record by its key.
void GuardLookup(redisContext* redis, const std::string& key) {
  auto* reply = static_cast<redisReply*>(redisCommand(redis, "GET %s", key.c_str()));
  if (reply == nullptr || reply->type != REDIS_REPLY_STRING) Fail("GET of the login record failed");
  freeReplyObject(reply);
}

// The earlier guard: walk the whole key space for the token's record, then read it.
void GuardScan(redisContext* redis, const std::string& pattern) {
  std::string cursor = "0";
  std::vector<std::string> keys;
  do {
    auto* reply = static_cast<redisReply*>(
        redisCommand(redis, "SCAN %s MATCH %s COUNT 1000", cursor.c_str(), pattern.c_str()));
    if (reply == nullptr || reply->type != REDIS_REPLY_ARRAY) Fail("SCAN failed");
    cursor = reply->element[0]->str;
    for (size_t i = 0; i < reply->element[1]->elements; ++i) keys.emplace_back(reply->element[1]->element[i]->str);
    freeReplyObject(reply);
  } while (cursor != "0");
  for (const auto& key : keys) GuardLookup(redis, key);
}

void Statement(PGconn* pg, const std::string& sql) {
  PGresult* res = PQexec(pg, sql.c_str());
  if (PQresultStatus(res) != PGRES_TUPLES_OK) Fail(PQresultErrorMessage(res));
  PQclear(res);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 10) Fail("usage: raw_driver <conninfo> <redis host> <redis port> <redis password> <login key> <byid|list> <id> <threads> <seconds> [get|scan]");
  Settings s{argv[1], argv[2], argv[4], argv[5], argv[6], argv[7], std::atoi(argv[3])};
  const int threads = std::atoi(argv[8]);
  const auto duration = std::chrono::seconds(std::atoi(argv[9]));
  const bool scan = argc > 10 && std::string(argv[10]) == "scan";
  const std::string token = s.login_key.substr(s.login_key.rfind(':') + 1);
  const std::string pattern = "session_login:*:" + token;

  std::vector<std::string> statements;
  if (s.mode == "byid") {
    statements = {"SELECT * FROM \"province\" WHERE id = '" + s.id + "' ORDER BY \"province\".\"id\" LIMIT 1"};
  } else {
    const std::string from = " FROM \"province\" LEFT JOIN merchant ON province.merchant_id=merchant.id";
    statements = {"SELECT count(*)" + from, "SELECT count(*)" + from,
                  "SELECT province.name AS name, merchant.id AS merchant_id, province.id AS id" + from +
                      " ORDER BY province.name ASC LIMIT 10"};
  }

  std::atomic<bool> stop{false};
  std::vector<std::vector<double>> latencies(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      PGconn* pg = PQconnectdb(s.conninfo.c_str());
      if (PQstatus(pg) != CONNECTION_OK) Fail(PQerrorMessage(pg));
      redisContext* redis = redisConnect(s.redis_host.c_str(), s.redis_port);
      if (redis == nullptr || redis->err) Fail("redis connect failed");
      if (!s.redis_password.empty()) freeReplyObject(redisCommand(redis, "AUTH %s", s.redis_password.c_str()));
      while (!stop.load(std::memory_order_relaxed)) {
        auto begin = std::chrono::steady_clock::now();
        if (scan) {
          GuardScan(redis, pattern);
        } else {
          GuardLookup(redis, s.login_key);
        }
        for (const auto& sql : statements) Statement(pg, sql);
        std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - begin;
        latencies[t].push_back(spent.count());
      }
      redisFree(redis);
      PQfinish(pg);
    });
  }
  std::this_thread::sleep_for(duration);
  stop = true;
  for (auto& w : workers) w.join();

  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  if (all.empty()) Fail("no request completed");
  std::sort(all.begin(), all.end());
  const double p99 = all[std::min(all.size() - 1, static_cast<size_t>(all.size() * 0.99))];
  std::printf("%.1f %.3f\n", all.size() / std::chrono::duration<double>(duration).count(), p99);
  return 0;
}
