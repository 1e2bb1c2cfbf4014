#pragma once
// Store registries over pools and clients that a test (or a bench) opened
// itself: a name gives what was put under it, or nothing; connecting,
// reloading and closing do nothing.
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "internal/database/database.h"
#include "internal/database/redis.h"

namespace support {

class FixedDatabases : public database::DatabaseInterface {
 public:
  explicit FixedDatabases(std::map<std::string, std::shared_ptr<sql::Pool>> named = {},
                          database::CascadeRules rules = {})
      : pools(std::move(named)), rules_(std::make_shared<const database::CascadeRules>(std::move(rules))) {}

  // One pool under every name.
  static std::shared_ptr<FixedDatabases> Everywhere(std::shared_ptr<sql::Pool> pool,
                                                    database::CascadeRules rules = {}) {
    auto databases = std::make_shared<FixedDatabases>(std::map<std::string, std::shared_ptr<sql::Pool>>{},
                                                      std::move(rules));
    databases->every_ = std::move(pool);
    return databases;
  }

  void Close() override {}
  void Connect() override {}
  void RegisterCallback() override {}
  std::shared_ptr<sql::Pool> Get(const std::string& name) override {
    if (every_) return every_;
    auto found = pools.find(name);
    return found == pools.end() ? nullptr : found->second;
  }
  std::shared_ptr<const database::CascadeRules> GetCascadeRules() override { return rules_; }

  // A test may change what the names give.
  std::map<std::string, std::shared_ptr<sql::Pool>> pools;

 private:
  std::shared_ptr<sql::Pool> every_;
  std::shared_ptr<const database::CascadeRules> rules_;
};

class FixedRedis : public database::RedisInterface {
 public:
  void Connect() override {}
  void RegisterCallback() override {}
  std::shared_ptr<redis::Client> Get(const std::string& name) const override {
    auto found = clients.find(name);
    return found == clients.end() ? nullptr : found->second;
  }

  // A test may change what the names give.
  std::map<std::string, std::shared_ptr<redis::Client>> clients;
};

}  // namespace support
