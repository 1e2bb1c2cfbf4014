#pragma once
// For the tests of login and the guard: a real Helper over the test servers
// (a fresh database with the schema, the shared Redis), settings that a test
// may change while it runs, and users with bcrypt-hashed passwords.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/database/database.h"
#include "internal/database/redis.h"
#include "internal/logger/recording_logger.h"
#include "pkg/helpers/helpers.h"
#include "pkg/helpers/password.h"
#include "pkg/redis/client.h"
#include "pkg/redis/test_server.h"
#include "pkg/sql/pool.h"
#include "tests/support/fixed_stores.h"
#include "tests/support/ids.h"
#include "tests/support/test_env.h"

namespace auth_test {

// Settings held in memory; Get walks the dotted key through the objects.
class Settings : public config::ConfigInterface {
 public:
  explicit Settings(config::Value document) : document_(std::move(document)) {}

  std::optional<config::Value> Get(const std::string& key) const override {
    std::lock_guard guard(lock_);
    const config::Value* at = &document_;
    for (size_t start = 0; start <= key.size();) {
      const size_t dot = std::min(key.find('.', start), key.size());
      const std::string part = key.substr(start, dot - start);
      if (!at->is_object() || !at->contains(part)) return std::nullopt;
      at = &(*at)[part];
      start = dot + 1;
    }
    return *at;
  }
  void Load() override {}
  void RegisterOnChangeCallback(std::function<void()>) override {}

  void Set(const std::string& section, const std::string& key, config::Value value) {
    std::lock_guard guard(lock_);
    document_[section][key] = std::move(value);
  }

 private:
  mutable std::mutex lock_;
  config::Value document_;
};

// Registries that hand out pools and clients opened by the test; a name that
// was not put in gives nothing, as an unregistered connection does.
template <class Base = ::testing::Test>
class AuthStoresOf : public Base {
 public:
  void SetUp() override {
    REQUIRE_TEST_SERVERS();
    db_ = support::FreshDatabase("auth");
    auto pool = sql::Pool::Open(support::ConnInfo(db_));
    ASSERT_TRUE(pool.ok()) << pool.message();
    auto client = redis::Open(redis::testing::SharedServer());
    ASSERT_TRUE(client.ok()) << client.message();
    pools_->pools = {{"master", *pool}, {"slave", *pool}};
    clients_->clients = {{"master", *client}, {"slave", *client}};
    redis_ = *client;
    helper_ = helpers::NewHelper(settings_, pools_, log_, clients_);
  }

  // Removes the login records and indexes of this fixture's ids.
  void TearDown() override {
    if (redis_ == nullptr) return;
    for (const std::string& key : Keys("session_login:" + prefix_ + "*")) (void)redis_->Del(key);
    for (const std::string& key : Keys("session_login_index:" + prefix_ + "*")) (void)redis_->Del(key);
  }

  // A role and a user of that role; returns the user's id. Ids start with a
  // prefix of this fixture, so that tests sharing the Redis server never see
  // each other's login records.
  std::string AddUser(const std::string& email, const std::string& password, const std::string& role_key = "ADM") {
    const std::string n = std::to_string(next_++);
    const std::string role = Id("R" + n);
    const std::string user = Id("U" + n);
    auto hash = helpers::HashBcrypt(password, 4);
    EXPECT_TRUE(hash.ok());
    support::Exec(db_, "INSERT INTO users_roles (id, name, role_key) VALUES ('" + role + "', 'Role " + n + "', '" +
                           role_key + "');"
                           "INSERT INTO users (id, nick_name, email, password, users_role_id) VALUES ('" +
                           user + "', 'User " + n + "', '" + email + "', '" + *hash + "', '" + role + "')");
    return user;
  }

  std::vector<std::string> Keys(const std::string& pattern) {
    auto keys = redis_->Scan(pattern, 1000);
    EXPECT_TRUE(keys.ok()) << keys.message();
    return keys.ok() ? *keys : std::vector<std::string>{};
  }

  // The tokens the login index of `user_id` names, in byte order.
  std::vector<std::string> IndexedTokens(const std::string& user_id) {
    auto members = redis_->EvalTexts("return redis.call('ZRANGE', KEYS[1], 0, -1)", {"session_login_index:" + user_id}, {});
    EXPECT_TRUE(members.ok()) << members.message();
    return members.ok() && members->has_value() ? **members : std::vector<std::string>{};
  }

  // Seconds left on a key (-2 when it does not exist).
  long long Ttl(const std::string& key) { return redis::testing::Raw(redis::testing::SharedServer(), {"TTL", key}).integer; }

  std::shared_ptr<Settings> settings_ = std::make_shared<Settings>(config::Value{
      {"cookie", {{"name", "token"}, {"expiry_time", 1800}}},
      {"jwt", {{"secret", "auth-test-secret"}, {"expiry_time", 3600}}},
  });
  std::shared_ptr<support::FixedDatabases> pools_ = std::make_shared<support::FixedDatabases>();
  std::shared_ptr<support::FixedRedis> clients_ = std::make_shared<support::FixedRedis>();
  std::shared_ptr<logger::RecordingLogger> log_ = std::make_shared<logger::RecordingLogger>();
  std::shared_ptr<redis::Client> redis_;
  helpers::HelperPtr helper_;
  std::string db_;

  // A 26-character id unique to this process and fixture.
  std::string Id(const std::string& tail) { return support::Id(prefix_ + tail); }

 private:
  static std::string NextPrefix() {
    static std::atomic<int> fixtures{0};
    return "T" + std::to_string(getpid()) + "F" + std::to_string(fixtures++) + "X";
  }

  std::string prefix_ = NextPrefix();
  int next_ = 0;
};

using AuthStores = AuthStoresOf<>;

}  // namespace auth_test
