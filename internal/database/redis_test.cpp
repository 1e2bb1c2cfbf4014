/*
 * Checks the registry at two levels. The RedisRegistry cases open real clients on test servers
 * through Make and compare the exact sequence of log lines, so a changed message or a changed
 * order of steps in Connect or Reconnecting fails them. The RedisRegistryConfig cases need no
 * server: they feed configuration values straight to RedisOptions and SentinelSettings, or expect
 * Connect to end the process before it opens anything. Configuration changes are simulated with
 * MemoryConfig, which runs the registered callbacks on the calling thread.
 */
#include "internal/database/redis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <thread>

#include "internal/logger/recording_logger.h"
#include "pkg/redis/test_server.h"

namespace database {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::StartsWith;
using Level = logger::Level;

// Settings held in memory; a test fires the change callbacks itself.
class MemoryConfig : public config::ConfigInterface {
 public:
  explicit MemoryConfig(config::Value document) : document_(std::move(document)) {}
  std::optional<config::Value> Get(const std::string& key) const override {
    // The check comes first because at() throws on a missing key, while the interface reports one
    // as an empty optional.
    if (!document_.contains(key)) return std::nullopt;
    return document_.at(key);
  }
  void Load() override {}
  void RegisterOnChangeCallback(std::function<void()> callback) override { callbacks_.push_back(std::move(callback)); }
  // Returns after every callback has finished, so a test can look at the reconnected registry
  // right away.
  void Change() {
    for (auto& callback : callbacks_) callback();
  }

 private:
  config::Value document_;
  std::vector<std::function<void()>> callbacks_;
};

// Writes each line on stderr, where a death test looks for the fatal line.
class StderrLogger : public logger::StructuredLogger {
 public:
  // The level is ignored and nothing exits here: the exit code that the death test expects comes
  // from the logger's Fatal.
  void Write(Level, std::string_view msg, const logger::Fields&, const logger::Location&) override {
    std::cerr << msg << std::endl;
  }
};

// The port goes in as text, though RedisOptions would accept a number as well. Entries built from
// this all lead to the same server, so tests tell clients apart by pointer.
config::Value SharedEntry() {
  const redis::Options shared = redis::testing::SharedServer();
  return {{"host", shared.host}, {"port", std::to_string(shared.port)}, {"password", shared.password}};
}

class RedisRegistry : public ::testing::Test {
 protected:
  // Runs before each test of this fixture; the cases written with plain TEST do without it.
  void SetUp() override { REQUIRE_TEST_SERVERS(); }

  // The registry comes back unconnected, so a test can look at it, or register the callback,
  // before Connect. The configuration stays in the fixture for tests that call Change.
  std::shared_ptr<Redis> Make(config::Value entries) {
    config = std::make_shared<MemoryConfig>(config::Value{{"redis", std::move(entries)}});
    return NewRedis(config, log);
  }
  // Keeps the level and message of each record and drops its fields, so expectations do not depend
  // on them.
  std::vector<std::pair<Level, std::string>> Lines() {
    std::vector<std::pair<Level, std::string>> lines;
    for (const auto& record : log->Records()) lines.emplace_back(record.level, record.message);
    return lines;
  }

  std::shared_ptr<logger::RecordingLogger> log = std::make_shared<logger::RecordingLogger>();
  std::shared_ptr<MemoryConfig> config;
};

TEST_F(RedisRegistry, OpensOneClientPerEntry) {
  auto registry = Make({{"master", SharedEntry()}, {"slave", SharedEntry()}, {"cache", SharedEntry()}});
  EXPECT_EQ(registry->Get("master"), nullptr) << "empty before Connect";
  registry->Connect();

  for (const char* name : {"master", "slave", "cache"}) {
    auto client = registry->Get(name);
    ASSERT_NE(client, nullptr) << name;
    EXPECT_TRUE(client->Ping()) << name;
  }
  // Both entries name the same server, yet each has a client of its own.
  EXPECT_NE(registry->Get("master"), registry->Get("slave"));
  EXPECT_EQ(registry->Get("other"), nullptr);
  // The lines follow the sorted order of the names, cache before master before slave, not the
  // order in which the entries were written above.
  EXPECT_THAT(Lines(), ElementsAre(Pair(Level::Info, "Parse config cache"), Pair(Level::Info, "Connecting to Redis cache"),
                                   Pair(Level::Info, "Connected"), Pair(Level::Info, "Parse config master"),
                                   Pair(Level::Info, "Connecting to Redis master"), Pair(Level::Info, "Connected"),
                                   Pair(Level::Info, "Parse config slave"),
                                   Pair(Level::Info, "Connecting to Redis slave"), Pair(Level::Info, "Connected")));
}

TEST_F(RedisRegistry, FailedEntriesAreLoggedAndLeftOut) {
  config::Value wrong_password = SharedEntry();
  wrong_password["password"] = "not-the-password";
  // Each failing entry stops at a different step: "bad" when its port is parsed, "down" when the
  // connection is refused, "refused" when the server rejects the password. "down" has no host and
  // so uses the local one. The good entry sits between them in name order, which shows that a
  // failure does not end the loop.
  auto registry = Make({{"bad", {{"host", "127.0.0.1"}, {"port", "abc"}}},
                        {"down", {{"port", redis::testing::FreePort()}}},
                        {"master", SharedEntry()},
                        {"refused", wrong_password}});
  registry->Connect();

  EXPECT_NE(registry->Get("master"), nullptr);
  for (const char* name : {"bad", "down", "refused"}) EXPECT_EQ(registry->Get(name), nullptr) << name;
  EXPECT_THAT(Lines(),
              ElementsAre(Pair(Level::Info, "Parse config bad"), Pair(Level::Info, "Connecting to Redis bad"),
                          Pair(Level::Error, "unable to parse redis URL invalid port \"abc\""),
                          Pair(Level::Info, "Connected"),
                          Pair(Level::Info, "Parse config down"), Pair(Level::Info, "Connecting to Redis down"),
                          Pair(Level::Error, "unable to connect to redis: Connection refused"),
                          Pair(Level::Info, "Connected"),
                          Pair(Level::Info, "Parse config master"), Pair(Level::Info, "Connecting to Redis master"),
                          Pair(Level::Info, "Connected"),
                          Pair(Level::Info, "Parse config refused"), Pair(Level::Info, "Connecting to Redis refused"),
                          Pair(Level::Error, StartsWith("unable to connect to redis: WRONGPASS")),
                          Pair(Level::Info, "Connected")));
}

TEST_F(RedisRegistry, ReconnectingOpensNewClientsThenLetsTheOldOnesGo) {
  auto registry = Make({{"master", SharedEntry()}, {"slave", SharedEntry()}});
  registry->Connect();
  auto old_master = registry->Get("master");
  // The first Connect has already logged three lines for each of the two entries; counting them
  // lets the comparison below start at the seventh.
  const size_t before = log->Records().size();

  registry->Reconnecting();

  const auto lines = Lines();
  // All "Close Connection" lines come after the last "Connected", which pins the order: open
  // everything new, then let go of the old.
  EXPECT_THAT(std::vector(lines.begin() + before, lines.end()),
              ElementsAre(Pair(Level::Info, "Parse config master"), Pair(Level::Info, "Connecting to Redis master"),
                          Pair(Level::Info, "Connected"), Pair(Level::Info, "Parse config slave"),
                          Pair(Level::Info, "Connecting to Redis slave"), Pair(Level::Info, "Connected"),
                          Pair(Level::Info, "Close Connection master"), Pair(Level::Info, "Close Connection Done"),
                          Pair(Level::Info, "Close Connection slave"), Pair(Level::Info, "Close Connection Done")));
  // This would fail if Reconnecting called Close on the clients it replaces.
  EXPECT_TRUE(old_master->Ping()) << "a holder of an old client finishes on it";
  ASSERT_NE(registry->Get("master"), nullptr);
  // The test still holds the old client, so its address cannot be reused and different pointers do
  // mean different clients.
  EXPECT_NE(registry->Get("master"), old_master);
  EXPECT_TRUE(registry->Get("master")->Ping());
}

TEST_F(RedisRegistry, CloseEmptiesTheRegistry) {
  auto registry = Make({{"master", SharedEntry()}});
  registry->Connect();
  registry->Close();
  EXPECT_EQ(registry->Get("master"), nullptr);
}

TEST_F(RedisRegistry, ConfigurationChangeReconnects) {
  auto registry = Make({{"master", SharedEntry()}});
  // Registering before Connect works because the callback looks at the registry only when a change
  // fires.
  registry->RegisterCallback();
  registry->Connect();
  auto old_master = registry->Get("master");

  config->Change();

  ASSERT_NE(registry->Get("master"), nullptr);
  EXPECT_NE(registry->Get("master"), old_master);
  EXPECT_TRUE(registry->Get("master")->Ping());
}

// Eight threads keep fetching and pinging while the registry is replaced twenty times. A null
// client would mean that a reader saw a gap between two maps, a failed ping that a client was
// closed while in use.
TEST_F(RedisRegistry, ReadersRunDuringReconnects) {
  auto registry = Make({{"master", SharedEntry()}});
  registry->Connect();
  std::atomic<bool> done{false};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t)
    readers.emplace_back([&] {
      while (!done) {
        auto client = registry->Get("master");
        // Failures are counted in an atomic and checked once after the join, which leaves the loop
        // free of assertions.
        if (!client || !client->Ping()) ++unexpected;
      }
    });
  for (int i = 0; i < 20; ++i) registry->Reconnecting();
  // The flag has to be set before the joins, since the readers loop until they see it. The joins
  // in turn must come before the locals captured by reference go away.
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(unexpected, 0);
  EXPECT_NE(registry->Get("master"), nullptr);
}

TEST(RedisRegistryConfig, MalformedConfigurationIsFatal) {
  // The first three documents fail the check at the top of Connect: no "redis" member, a text, an
  // array. The last one passes it and fails inside the loop, where the entry 5 is not an object.
  const config::Value documents[] = {
      config::Value::object(),
      {{"redis", "master"}},
      {{"redis", config::Value::array()}},
      {{"redis", {{"master", 5}}}},
  };
  for (const auto& document : documents) {
    auto registry = NewRedis(std::make_shared<MemoryConfig>(document), std::make_shared<StderrLogger>());
    // EXPECT_EXIT runs the statement in a child process, so the loop goes on to the next document
    // after each exit.
    EXPECT_EXIT(registry->Connect(), ::testing::ExitedWithCode(1), "Parse paramater redis config error") << document;
  }
}

TEST(RedisRegistryConfig, EntryAddresses) {
  struct Case {
    config::Value entry;
    std::string host;
    int port;
    std::string password;
  };
  // Covers absent and empty members, which get the same defaults, and numbers given in place of
  // text. The password with "@", "/" and a space passes unchanged, although a host with any of
  // these is refused.
  const Case cases[] = {
      {config::Value::object(), "127.0.0.1", 6379, ""},
      {{{"host", "cache.internal"}}, "cache.internal", 6379, ""},
      {{{"host", ""}, {"port", "6380"}}, "127.0.0.1", 6380, ""},
      {{{"port", 6390}}, "127.0.0.1", 6390, ""},
      {{{"password", "p@ss:/?#%w rd"}}, "127.0.0.1", 6379, "p@ss:/?#%w rd"},
      {{{"password", 12345}}, "127.0.0.1", 6379, "12345"},
  };
  for (const auto& c : cases) {
    auto options = RedisOptions(c.entry);
    // Has to be an ASSERT: the lines after it dereference the options.
    ASSERT_TRUE(options) << c.entry << ": " << options.message();
    EXPECT_EQ(options->host, c.host) << c.entry;
    EXPECT_EQ(options->port, c.port) << c.entry;
    EXPECT_EQ(options->password, c.password) << c.entry;
  }
}

TEST(RedisRegistryConfig, UnusableAddresses) {
  // The ports fail for two reasons: "abc" and 6379.5 are not whole numbers, 0 and 70000 lie
  // outside 1 to 65535. The port entries give no host, so the default applies and the host check
  // cannot hide the port error.
  const std::pair<config::Value, std::string> cases[] = {
      {{{"port", "abc"}}, "invalid port \"abc\""},
      {{{"port", "0"}}, "invalid port \"0\""},
      {{{"port", 70000}}, "invalid port \"70000\""},
      {{{"port", 6379.5}}, "invalid port \"6379.5\""},
      {{{"host", "a/b"}}, "invalid host \"a/b\""},
      {{{"host", "user@host"}}, "invalid host \"user@host\""},
      {{{"host", "two words"}}, "invalid host \"two words\""},
  };
  for (const auto& [entry, message] : cases) EXPECT_EQ(RedisOptions(entry).message(), message) << entry;
}

TEST(RedisRegistryConfig, SentinelSettings) {
  auto read = SentinelSettings(
      {{"addresses", {"127.0.0.1:26379", "[::1]:26380"}}, {"master_name", "freight"}, {"password", "s3cret"}});
  ASSERT_TRUE(read) << read.message();
  ASSERT_EQ(read->sentinels.size(), 2u);
  EXPECT_EQ(read->sentinels[0].host, "127.0.0.1");
  EXPECT_EQ(read->sentinels[0].port, 26379);
  // The brackets belong to the "host:port" notation and must be gone from the host.
  EXPECT_EQ(read->sentinels[1].host, "::1");
  EXPECT_EQ(read->sentinels[1].port, 26380);
  EXPECT_EQ(read->master_name, "freight");
  EXPECT_EQ(read->password, "s3cret");

  // The cases follow the order of the checks in SentinelSettings, and each gets past the checks
  // before its own. The two about master_name therefore carry a valid address, without which the
  // addresses error would come first.
  const std::pair<config::Value, std::string> refused[] = {
      {"freight", "redis.sentinel must be an object"},
      {{{"master_name", "freight"}}, "redis.sentinel.addresses must be a list of \"host:port\" texts"},
      {{{"addresses", config::Value::array()}, {"master_name", "freight"}},
       "redis.sentinel.addresses must be a list of \"host:port\" texts"},
      {{{"addresses", {26379}}, {"master_name", "freight"}},
       "redis.sentinel.addresses must be a list of \"host:port\" texts, not 26379"},
      {{{"addresses", {"sentinel1"}}, {"master_name", "freight"}},
       "redis.sentinel.addresses: server \"sentinel1\" must be written host:port"},
      {{{"addresses", {"127.0.0.1:26379"}}}, "redis.sentinel.master_name must be a text that is not empty"},
      {{{"addresses", {"127.0.0.1:26379"}}, {"master_name", ""}},
       "redis.sentinel.master_name must be a text that is not empty"},
  };
  for (const auto& [sentinel, message] : refused) EXPECT_EQ(SentinelSettings(sentinel).message(), message) << sentinel;
}

}  // namespace
}  // namespace database
