#include "internal/database/database.h"

#include <mutex>
#include <utility>
#include <vector>

#include "internal/database/connection_url.h"
#include "internal/database/server_orders.h"
#include "internal/database/sql_tracer.h"

namespace database {

Database::Database(std::shared_ptr<config::ConfigInterface> config, logger::LogPtr logger,
                   logger::LogPtr app_logger)
    : Config(std::move(config)), Logger(std::move(logger)), AppLogger(std::move(app_logger)),
      tracer_(NewSqlTracer(Logger)) {}

std::string Database::RequiredText(const std::string& key) {
  auto value = Config->Get(key);
  if (!value || !value->is_string()) AppLogger->Fatal("database settings: " + key + " must be text");
  return value->get<std::string>();
}

sql::PoolLimits Database::RequiredPoolLimits(std::chrono::seconds statement_timeout) {
  sql::PoolLimits pool;
  auto fail = [this](const Error& error) { AppLogger->Fatal("database settings: " + error.message); };
  auto max_open = config::GetPositiveWhole(*Config, "database.max_open_conns", static_cast<int64_t>(pool.max_open),
                                           "connections");
  if (!max_open) fail(max_open.error());
  auto max_idle = config::GetPositiveWhole(*Config, "database.max_idle_conns", static_cast<int64_t>(pool.max_idle),
                                           "connections");
  if (!max_idle) fail(max_idle.error());
  auto idle_time = config::GetSeconds(*Config, "database.conn_max_idle_time", pool.max_idle_time);
  if (!idle_time) fail(idle_time.error());
  pool.max_open = static_cast<size_t>(*max_open);
  pool.max_idle = static_cast<size_t>(*max_idle);
  pool.max_idle_time = *idle_time;
  // A statement waits for a connection as long as it may wait for the server.
  pool.wait = statement_timeout;
  return pool;
}

Result<std::vector<Server>> Database::ServersOf(const std::string& connection) {
  const std::string prefix = "database." + connection + ".";
  const auto hosts = Config->Get(prefix + "hosts");
  if (!hosts) return std::vector<Server>{{config::GetText(*Config, prefix + "host"), config::GetText(*Config, prefix + "port")}};
  const std::string key = prefix + "hosts";
  if (!hosts->is_array() || hosts->empty()) return Err(key + " must be a list of \"host:port\" texts");
  std::vector<Server> servers;
  for (const config::Value& entry : *hosts) {
    if (!entry.is_string()) return Err(key + " must be a list of \"host:port\" texts, not " + entry.dump());
    auto server = ParseServer(entry.get<std::string>());
    if (!server) return Err(key + ": " + server.message());
    servers.push_back(std::move(*server));
  }
  return servers;
}

void Database::Connect() { Open(true); }

std::map<std::string, std::shared_ptr<sql::Pool>> Database::Open(bool must_answer) {
  std::lock_guard lifecycle(lifecycle_lock_);
  std::map<std::string, std::shared_ptr<sql::Pool>> pools;
  const std::string user = RequiredText("database.username");
  const std::string password = RequiredText("database.password");
  const std::string name = RequiredText("database.database");
  auto statement_timeout = config::GetSeconds(*Config, "database.statement_timeout", std::chrono::seconds(30));
  if (!statement_timeout) AppLogger->Fatal("database settings: " + statement_timeout.message());
  const sql::ConnectionLimits limits{.statement_timeout = *statement_timeout};
  const sql::PoolLimits pool_limits = RequiredPoolLimits(*statement_timeout);

  std::map<std::string, std::vector<std::string>> urls;
  for (const std::string connection : {kMaster, kSlave}) {
    auto servers = ServersOf(connection);
    if (!servers) AppLogger->Fatal("database settings: " + servers.message());
    // With a list of servers libpq takes the first that is the kind asked
    // for: "master" the one that takes writes, "slave" a standby when one
    // answers (the primary otherwise). "slave" names the list in several
    // orders (SpreadOrders), and its pool opens its connections with them
    // in turn: they spread over the standbys instead of all going to the
    // first one listed.
    const bool listed = Config->Get("database." + connection + ".hosts").has_value();
    const char* session_attrs = !listed ? "" : connection == kMaster ? "read-write" : "prefer-standby";
    const auto orders = connection == kSlave ? SpreadOrders(*servers) : std::vector<std::vector<Server>>{*servers};
    for (const auto& order : orders) {
      urls[connection].push_back(ConnectionUrl(user, password, order, name,
                                               config::GetText(*Config, "database." + connection + ".ssl"),
                                               session_attrs));
    }
  }

  bool answered = true;
  for (const std::string connection : {kMaster, kSlave}) {
    AppLogger->Info(connection == kMaster ? "Connect To Master DB" : "Connect To Slave DB");
    auto pool = sql::Pool::Open(urls[connection], tracer_, limits, pool_limits, sql::NamedPoolStats(connection));
    if (!pool && must_answer) AppLogger->Fatal(pool.message());
    if (!pool) {
      // A reload keeps the instance serving: the pool connects when a
      // statement needs it, and until the server answers those statements
      // fail as unavailable.
      AppLogger->Error("Database not reachable; connecting on demand",
                       {logger::String("connection", connection), logger::ErrorText("error", pool.message())});
      answered = answered && connection != kMaster;
      pools[connection] = sql::Pool::Lazy(urls[connection], tracer_, limits, pool_limits, sql::NamedPoolStats(connection));
      continue;
    }
    pools[connection] = *pool;
    if (connection == kMaster) AppLogger->Info("DB Master Connected");
  }

  if (answered) LoadCascadeRules(*pools[kMaster]);
  std::map<std::string, std::shared_ptr<sql::Pool>> previous;
  {
    std::unique_lock guard(dbLock);
    previous = std::exchange(DB, std::move(pools));
  }
  AppLogger->Info("DB Connection Done");
  return previous;
}

void Database::LoadCascadeRules(sql::Pool& master) {
  auto rules = ReadCascadeRules(master);
  if (!rules) {
    AppLogger->Error("failed to load cascade rules", {logger::ErrorText("error", rules.message())});
    return;
  }
  cascade_rules_.Replace(std::move(*rules));
  AppLogger->Info("Cascade rules loaded from database");
}

std::shared_ptr<sql::Pool> Database::Get(const std::string& name) {
  std::shared_lock guard(dbLock);
  auto found = DB.find(name);
  return found == DB.end() ? nullptr : found->second;
}

void Database::Close() {
  std::unique_lock guard(dbLock);
  AppLogger->Info("Close Database Connection Start");
  for (const auto& [name, pool] : DB) {
    pool->Close();
    AppLogger->Info("Close Database Connection " + name);
  }
  AppLogger->Info("Close Database Connection Done");
}

// The new pools take over before the old ones are let go, so that a request
// during a reload always finds pools, and one that took an old pool just
// before finishes on it. An old pool is not closed: its connections close
// as they come back once its last holder is done.
void Database::ReloadDB() {
  AppLogger->Info("Reload Connecting Database");
  const auto previous = Open(false);
  AppLogger->Info("Close Database Connection Start");
  for (const auto& [name, pool] : previous) AppLogger->Info("Close Database Connection " + name);
  AppLogger->Info("Close Database Connection Done");
  AppLogger->Info("Reload Connecting Database Done");
}

void Database::RegisterCallback() {
  std::weak_ptr<Database> self = weak_from_this();
  Config->RegisterOnChangeCallback([self] {
    if (auto db = self.lock()) db->ReloadDB();
  });
}

std::shared_ptr<Database> NewDatabase(std::shared_ptr<config::ConfigInterface> config, logger::LogPtr logger,
                                      logger::LogPtr app_logger) {
  return std::make_shared<Database>(std::move(config), std::move(logger), std::move(app_logger));
}

}  // namespace database
