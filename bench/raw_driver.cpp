// The raw cost of what one guarded request does, without the service: the
// guard's Redis GET of the login record by its key (or, with "scan", the
// earlier guard's SCAN walk of the whole key space for the token, then GET),
// then the request's SQL statements, issued directly with hiredis and libpq
// from many threads at once, as the service sends them: prepared once per
// connection, values beside the text, a request's statements in one pipeline.
//
//   raw_driver <conninfo> <redis host> <redis port> <redis password> <login key> <mode> <id> <threads> <seconds> [get|scan]
//
// Modes: byid (a province by id), list (the province listing), city-list (the
// city listing, an inner join) and postal-code-list (the postal code listing,
// five left joins); each listing is a page of 10 ordered by its first column.
//
// Prints "<requests per second> <p99 milliseconds>".
#include <hiredis/hiredis.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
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

// One statement as the service sends it: text with at most one parameter,
// "$1", its value and type (0 leaves it to the server, as for text).
struct Sql {
  std::string text;
  std::optional<std::string> value;
  Oid type = 0;
};

constexpr Oid kInt4 = 23;

// How a listing counts its total: the count the database keeps of the
// table's rows, or count(*) over its joins.
enum class Total { kKept, kCounted };

// The statements of a listing page without search or filter, as the service
// issues them: one count (the total is the filtered count) and the page,
// ordered by the column and then the table's id, its length a parameter.
std::vector<Sql> Listing(const std::string& table, const std::string& from, const std::string& columns,
                         const std::string& order, Total total) {
  const std::string count = total == Total::kKept ? "SELECT coalesce(sum(delta), 0)::bigint AS count FROM "
                                                    "\"row_count_delta\" WHERE table_name = '" + table + "'"
                                                  : "SELECT count(*)" + from;
  return {{count, std::nullopt, 0},
          {"SELECT " + columns + from + " ORDER BY " + order + " ASC,\"" + table + "\".id LIMIT $1", "10", kInt4}};
}

std::vector<Sql> Statements(const std::string& mode, const std::string& id) {
  if (mode == "byid") {
    return {{"SELECT \"province\".* FROM \"province\" WHERE id = $1 ORDER BY \"province\".id LIMIT 1", id, 0}};
  }
  if (mode == "list") {
    return Listing("province", " FROM \"province\" LEFT JOIN merchant ON province.merchant_id=merchant.id",
                   "province.name AS name, merchant.id AS merchant_id, province.id AS id", "province.name", Total::kKept);
  }
  if (mode == "city-list") {
    return Listing("city", " FROM \"city\" INNER JOIN province ON city.province_id=province.id"
                   " LEFT JOIN merchant ON city.merchant_id=merchant.id",
                   "city.name AS name, province.name AS province_name, city.province_id AS province_id, "
                   "merchant.id AS merchant_id, city.id AS id",
                   "city.name", Total::kCounted);
  }
  if (mode == "postal-code-list") {
    return Listing("postal_code", " FROM \"postal_code\" LEFT JOIN subdistrict ON postal_code.subdistrict_id=subdistrict.id"
                   " LEFT JOIN district ON postal_code.district_id=district.id"
                   " LEFT JOIN city ON postal_code.city_id=city.id"
                   " LEFT JOIN province ON postal_code.province_id=province.id"
                   " LEFT JOIN merchant ON postal_code.merchant_id=merchant.id",
                   "postal_code.postal_code AS postal_code, subdistrict.name AS subdistrict_name, "
                   "district.name AS district_name, city.name AS city_name, province.name AS province_name, "
                   "postal_code.province_id AS province_id, postal_code.city_id AS city_id, "
                   "postal_code.district_id AS district_id, postal_code.subdistrict_id AS subdistrict_id, "
                   "merchant.id AS merchant_id, postal_code.id AS id",
                   "postal_code.postal_code", Total::kKept);
  }
  Fail("unknown mode " + mode);
}

// The request's statements, prepared as "s0", "s1", ... once per connection.
void Prepare(PGconn* pg, const std::vector<Sql>& statements) {
  for (size_t i = 0; i < statements.size(); ++i) {
    const Sql& sql = statements[i];
    PGresult* res = PQprepare(pg, ("s" + std::to_string(i)).c_str(), sql.text.c_str(), sql.value ? 1 : 0, &sql.type);
    if (PQresultStatus(res) != PGRES_COMMAND_OK) Fail(PQresultErrorMessage(res));
    PQclear(res);
  }
}

// One run of the request's prepared statements, all in one pipeline.
void Run(PGconn* pg, const std::vector<Sql>& statements) {
  if (PQenterPipelineMode(pg) == 0) Fail(PQerrorMessage(pg));
  for (size_t i = 0; i < statements.size(); ++i) {
    const Sql& sql = statements[i];
    const char* value = sql.value ? sql.value->c_str() : nullptr;
    if (PQsendQueryPrepared(pg, ("s" + std::to_string(i)).c_str(), sql.value ? 1 : 0, &value, nullptr, nullptr, 0) ==
        0) {
      Fail(PQerrorMessage(pg));
    }
  }
  if (PQpipelineSync(pg) == 0) Fail(PQerrorMessage(pg));
  for (size_t i = 0; i < statements.size(); ++i) {
    PGresult* res = PQgetResult(pg);
    if (PQresultStatus(res) != PGRES_TUPLES_OK) Fail(PQresultErrorMessage(res));
    PQclear(res);
    if (PGresult* end = PQgetResult(pg); end != nullptr) Fail("a statement gave more than one result");
  }
  PGresult* sync = PQgetResult(pg);
  if (PQresultStatus(sync) != PGRES_PIPELINE_SYNC) Fail("pipeline did not end with its sync");
  PQclear(sync);
  if (PQexitPipelineMode(pg) == 0) Fail(PQerrorMessage(pg));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 10) Fail("usage: raw_driver <conninfo> <redis host> <redis port> <redis password> <login key> <mode> <id> <threads> <seconds> [get|scan]");
  Settings s{argv[1], argv[2], argv[4], argv[5], argv[6], argv[7], std::atoi(argv[3])};
  const int threads = std::atoi(argv[8]);
  const auto duration = std::chrono::seconds(std::atoi(argv[9]));
  const bool scan = argc > 10 && std::string(argv[10]) == "scan";
  const std::string token = s.login_key.substr(s.login_key.rfind(':') + 1);
  const std::string pattern = "session_login:*:" + token;

  const std::vector<Sql> statements = Statements(s.mode, s.id);

  // The clock starts once every thread has its connections.
  std::atomic<int> connected{0};
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  std::vector<std::vector<double>> latencies(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      PGconn* pg = PQconnectdb(s.conninfo.c_str());
      if (PQstatus(pg) != CONNECTION_OK) Fail(PQerrorMessage(pg));
      Prepare(pg, statements);
      redisContext* redis = redisConnect(s.redis_host.c_str(), s.redis_port);
      if (redis == nullptr || redis->err) Fail("redis connect failed");
      if (!s.redis_password.empty()) freeReplyObject(redisCommand(redis, "AUTH %s", s.redis_password.c_str()));
      ++connected;
      while (!go.load()) std::this_thread::yield();
      while (!stop.load(std::memory_order_relaxed)) {
        auto begin = std::chrono::steady_clock::now();
        if (scan) {
          GuardScan(redis, pattern);
        } else {
          GuardLookup(redis, s.login_key);
        }
        Run(pg, statements);
        std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - begin;
        latencies[t].push_back(spent.count());
      }
      redisFree(redis);
      PQfinish(pg);
    });
  }
  while (connected.load() < threads) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  go = true;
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
