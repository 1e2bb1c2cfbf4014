#pragma once
// Access to the throw-away PostgreSQL and Redis servers that the test command
// starts (scripts/test-servers.sh). Tests that need them skip when the
// environment does not name them.
#include <libpq-fe.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace support {

inline std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

inline bool HaveServers() { return !Env("TEST_PG_PORT").empty() && !Env("TEST_REDIS_PORT").empty(); }

#define REQUIRE_TEST_SERVERS() \
  if (!::support::HaveServers()) GTEST_SKIP() << "test servers not started (run the test command)"

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// libpq keyword/value connection string for one database of the test server.
inline std::string ConnInfo(const std::string& dbname) {
  return "host=" + Env("TEST_PG_HOST") + " port=" + Env("TEST_PG_PORT") + " user=" + Env("TEST_PG_USER") +
         " password=" + Env("TEST_PG_PASSWORD") + " dbname=" + dbname;
}

// A connection to one database of the test server; throws when it fails.
inline PGconn* Connect(const std::string& dbname) {
  PGconn* conn = PQconnectdb(ConnInfo(dbname).c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string msg = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error("connect " + dbname + ": " + msg);
  }
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);  // "does not exist, skipping" and the like
  return conn;
}

// Runs SQL text (any number of statements) and throws with the server's message on failure.
inline void Exec(const std::string& dbname, const std::string& sql) {
  PGconn* conn = Connect(dbname);
  PGresult* res = PQexec(conn, sql.c_str());
  ExecStatusType st = PQresultStatus(res);
  std::string msg = PQresultErrorMessage(res);
  PQclear(res);
  PQfinish(conn);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw std::runtime_error("exec on " + dbname + ": " + msg);
}

// Runs one query and returns its rows as text ("" for NULL); throws on failure.
inline std::vector<std::vector<std::string>> Query(const std::string& dbname, const std::string& sql) {
  PGconn* conn = Connect(dbname);
  PGresult* res = PQexec(conn, sql.c_str());
  if (PQresultStatus(res) != PGRES_TUPLES_OK) {
    std::string msg = PQresultErrorMessage(res);
    PQclear(res);
    PQfinish(conn);
    throw std::runtime_error("query on " + dbname + ": " + msg);
  }
  std::vector<std::vector<std::string>> rows(PQntuples(res));
  for (int r = 0; r < PQntuples(res); ++r) {
    for (int f = 0; f < PQnfields(res); ++f) rows[r].emplace_back(PQgetvalue(res, r, f));
  }
  PQclear(res);
  PQfinish(conn);
  return rows;
}

// The first field of the first row of a query; throws when there is no row.
inline std::string Scalar(const std::string& dbname, const std::string& sql) {
  auto rows = Query(dbname, sql);
  if (rows.empty() || rows[0].empty()) throw std::runtime_error("no value from " + dbname + ": " + sql);
  return rows[0][0];
}

// How many rows of `table` meet `condition` (all of them without one).
inline int64_t Count(const std::string& dbname, const std::string& table, const std::string& condition = "") {
  return std::stoll(Scalar(dbname, "SELECT count(*) FROM " + table + (condition.empty() ? "" : " WHERE " + condition)));
}

// A new, uniquely named, empty database; with `with_schema` the project's
// schema (db/schema.sql) is loaded into it. Returns the database name.
inline std::string FreshDatabase(const std::string& prefix, bool with_schema = true) {
  static std::atomic<int> counter{0};
  std::string name = prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  Exec("postgres", "DROP DATABASE IF EXISTS " + name);
  Exec("postgres", "CREATE DATABASE " + name);
  if (with_schema) Exec(name, ReadFile(Env("TEST_SCHEMA")));
  return name;
}

}  // namespace support
