#pragma once
// The registry of the service's PostgreSQL pools, "master" (read-write) and
// "slave" (reads), opened from the configuration and reopened whenever it
// changes, and of the foreign-key rules read from "master" each time.
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "internal/config/config.h"
#include "internal/database/cascade_rules.h"
#include "internal/database/connection_names.h"
#include "internal/database/connection_url.h"
#include "internal/logger/log.h"
#include "pkg/sql/pool.h"
#include "pkg/sql/tracer.h"

namespace database {

class DatabaseInterface {
 public:
  virtual ~DatabaseInterface() = default;
  // Closes every registered pool; the closed pools stay registered until the next Connect.
  virtual void Close() = 0;
  // Opens both pools and publishes them; a server that does not answer, or
  // settings that cannot be used, end the process.
  virtual void Connect() = 0;
  // The pool registered under `name`, or nullptr.
  virtual std::shared_ptr<sql::Pool> Get(const std::string& name) = 0;
  // Reopens the pools whenever the configuration changes.
  virtual void RegisterCallback() = 0;
  // The foreign-key rules of "master" as last read (never null; empty when
  // no read has succeeded yet).
  virtual std::shared_ptr<const CascadeRules> GetCascadeRules() = 0;
};

class Database : public DatabaseInterface, public std::enable_shared_from_this<Database> {
 public:
  Database(std::shared_ptr<config::ConfigInterface> config, logger::LogPtr logger, logger::LogPtr app_logger);

  void Close() override;
  void Connect() override;
  std::shared_ptr<sql::Pool> Get(const std::string& name) override;
  void RegisterCallback() override;
  std::shared_ptr<const CascadeRules> GetCascadeRules() override { return cascade_rules_.Current(); }
  // Opens the pools again and lets the old ones go, between two info lines.
  // A server that does not answer is logged and its pool connects on
  // demand: the instance keeps serving, and that pool's statements fail as
  // unavailable until the server answers.
  void ReloadDB();

  std::shared_ptr<config::ConfigInterface> Config;
  std::map<std::string, std::shared_ptr<sql::Pool>> DB;
  std::shared_mutex dbLock;  // guards DB
  logger::LogPtr Logger;     // "DB": statement lines
  logger::LogPtr AppLogger;  // "APP": connection messages

 private:
  // Opens and publishes both pools, and gives back the ones they replace;
  // `must_answer`: a server that does not answer ends the process.
  std::map<std::string, std::shared_ptr<sql::Pool>> Open(bool must_answer);
  // The servers of "master" or "slave": its "hosts" list when there is one,
  // else its host and port as they are.
  Result<std::vector<Server>> ServersOf(const std::string& connection);
  // The configuration text at `key`; a fatal line when it is missing or not text.
  std::string RequiredText(const std::string& key);
  // The pool caps of the "database" block; a fatal line when one is malformed.
  sql::PoolLimits RequiredPoolLimits(std::chrono::seconds statement_timeout);

  // Reads the rules from `master` and swaps them in; a failure is logged
  // and keeps the rules read before.
  void LoadCascadeRules(sql::Pool& master);

  std::shared_ptr<sql::Tracer> tracer_;  // one for both pools
  std::mutex lifecycle_lock_;            // one Open at a time
  CascadeRuleTable cascade_rules_;
};

std::shared_ptr<Database> NewDatabase(std::shared_ptr<config::ConfigInterface> config, logger::LogPtr logger,
                                      logger::LogPtr app_logger);

}  // namespace database
