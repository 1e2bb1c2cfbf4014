/*
 * Runs the Redis client against live servers and checks what its callers may rely on: which
 * outcomes are values, which are failures, and what survives an outage. The fixture tests open a
 * new client each on one shared server and keep apart by key prefix. Tests that set a password or
 * stop, restart or pause the server use a private one instead. There the order of steps is the
 * point: connections are opened while the server is up, the server is disturbed, and the next
 * commands show how the client copes.
 */
#include "pkg/redis/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "pkg/redis/pattern.h"
#include "pkg/redis/test_server.h"

namespace redis {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;
using testing::PrivateServer;
using testing::Raw;

// Throws instead of asserting because gtest's ASSERT macros work only in functions that return
// void.
std::shared_ptr<Client> MustOpen(const Options& options) {
  auto client = Open(options);
  if (!client) throw std::runtime_error("open: " + client.message());
  return client.value();
}

class SharedRedis : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVERS();
    client = MustOpen(testing::SharedServer());
  }
  // The running test's name goes into the prefix, so several tests can use a name like "missing"
  // on the shared server. Call it only while a test runs, since current_test_info() is null
  // otherwise.
  std::string Key(const std::string& name) const {
    return testing::KeyPrefix(::testing::UnitTest::GetInstance()->current_test_info()->name()) + name;
  }
  // Asks the server through Raw and not through the client being tested. TTL gives -1 for a key
  // without a lifetime and -2 for a missing key, so a result above 0 proves that the key exists
  // and will expire.
  long long Ttl(const std::string& key) const { return Raw(testing::SharedServer(), {"TTL", key}).integer; }

  std::shared_ptr<Client> client;
};

// Get answers in two layers: the outer result says whether the command went through, the inner
// optional whether the key exists. An empty value must therefore arrive as a set optional.
TEST_F(SharedRedis, GetTellsMissingKeyFromEmptyValue) {
  auto missing = client->Get(Key("missing"));
  ASSERT_TRUE(missing) << missing.message();
  EXPECT_FALSE(missing->has_value());

  ASSERT_TRUE(client->SetEx(Key("empty"), "", 60s));
  auto empty = client->Get(Key("empty"));
  ASSERT_TRUE(empty) << empty.message();
  ASSERT_TRUE(empty->has_value());
  EXPECT_EQ(**empty, "");
}

TEST_F(SharedRedis, KeysAndValuesAreBinarySafe) {
  // The explicit length is needed because the string would otherwise end at the first NUL. The 12
  // bytes are the 11 written ones plus the literal's own terminating NUL, so the key also ends in
  // a zero byte.
  const std::string key = Key(std::string("sp ace\r\n*\0x", 12));
  const std::string value("\"quoted\" \\ %s %v\r\n\0end", 22);
  ASSERT_TRUE(client->SetEx(key, value, 60s));
  auto read = client->Get(key);
  ASSERT_TRUE(read) << read.message();
  EXPECT_EQ(read->value(), value);
}

TEST_F(SharedRedis, SetExAndExpireSetTheKeysLifetime) {
  const std::string key = Key("session");
  ASSERT_TRUE(client->SetEx(key, "record", 100s));
  EXPECT_GT(Ttl(key), 0);
  EXPECT_LE(Ttl(key), 100);

  auto renewed = client->Expire(key, 5000s);
  ASSERT_TRUE(renewed) << renewed.message();
  EXPECT_TRUE(*renewed);
  EXPECT_GT(Ttl(key), 100);
  auto missing = client->Expire(Key("missing"), 10s);
  ASSERT_TRUE(missing) << "expiring a missing key is not a failure";
  EXPECT_FALSE(*missing);
}

TEST_F(SharedRedis, SetRangeWritesIntoTheTextAndKeepsTheLifetime) {
  const std::string key = Key("array");
  ASSERT_TRUE(client->SetEx(key, "[1]", 100s));
  // Offset 2 is the closing bracket of "[1]": the four bytes replace it and run past the old end,
  // giving 2 + 4 = 6 bytes.
  auto length = client->SetRange(key, 2, std::string(",2\0]", 4));
  ASSERT_TRUE(length) << length.message();
  EXPECT_EQ(*length, 6);
  EXPECT_EQ(client->Get(key)->value(), std::string("[1,2\0]", 6)) << "binary safe";
  EXPECT_GT(Ttl(key), 0) << "the lifetime stays";
}

TEST_F(SharedRedis, GetRangeReadsATextInPieces) {
  const std::string key = Key("pieces");
  const std::string value("ab\0cdef", 7);
  ASSERT_TRUE(client->SetEx(key, value, 60s));
  std::string read;
  // Both ends of a range are inclusive, so each step covers three bytes: 0-2, 3-5, then 6-8, which
  // holds just the seventh byte. The read at 9 lies past the end and gives an empty text, which
  // ends the loop.
  for (int64_t start = 0;; start += 3) {
    auto piece = client->GetRange(key, start, start + 2);
    ASSERT_TRUE(piece) << piece.message();
    if (piece->empty()) break;
    read += *piece;
  }
  EXPECT_EQ(read, value) << "binary safe, the last piece short";
  auto missing = client->GetRange(Key("missing"), 0, 10);
  ASSERT_TRUE(missing) << missing.message();
  EXPECT_EQ(*missing, "");
}

TEST_F(SharedRedis, EvalIntegerPassesKeysAndArguments) {
  const std::string key = Key("scripted");
  const char* script = "redis.call('SET', KEYS[1], ARGV[1]) return string.len(ARGV[1]) + #KEYS";
  auto length = client->EvalInteger(script, {key}, {"four"});
  ASSERT_TRUE(length) << length.message();
  EXPECT_EQ(*length, 5);
  EXPECT_EQ(client->Get(key)->value(), "four");
  auto not_integer = client->EvalInteger("return 'text'", {}, {});
  ASSERT_FALSE(not_integer);
  EXPECT_EQ(not_integer.message(), "redis: unexpected reply to EVAL");
  // The key still holds "four" from the first script, so INCR fails inside the server and the
  // server's text comes back, while the message for the mismatched type above is the client's own.
  auto failing = client->EvalInteger("return redis.call('INCR', KEYS[1])", {key}, {});
  ASSERT_FALSE(failing);
  EXPECT_THAT(failing.message(), HasSubstr("not an integer"));
}

TEST_F(SharedRedis, EvalTextsGivesTheListOrNothingForNil) {
  const std::string binary("binary\0safe", 11);
  auto texts = client->EvalTexts("return {KEYS[1], ARGV[1]}", {"k"}, {binary});
  ASSERT_TRUE(texts) << texts.message();
  ASSERT_TRUE(texts->has_value());
  EXPECT_EQ(**texts, (std::vector<std::string>{"k", binary}));
  // Redis turns a Lua false into a nil reply, which counts as a successful call without a list.
  auto nil = client->EvalTexts("return false", {}, {});
  ASSERT_TRUE(nil) << nil.message();
  EXPECT_FALSE(nil->has_value());
  auto numbers = client->EvalTexts("return {1}", {}, {});
  ASSERT_FALSE(numbers);
  EXPECT_EQ(numbers.message(), "redis: unexpected reply to EVAL");
}

TEST_F(SharedRedis, DelRemovesTheKey) {
  const std::string key = Key("gone");
  ASSERT_TRUE(client->SetEx(key, "x", 60s));
  ASSERT_TRUE(client->Del(key));
  auto read = client->Get(key);
  ASSERT_TRUE(read) << read.message();
  EXPECT_FALSE(read->has_value());
  EXPECT_TRUE(client->Del(key)) << "deleting a missing key is not a failure";
}

TEST_F(SharedRedis, HashFieldsAreWrittenAndReadBack) {
  const std::string key = Key("job");
  ASSERT_TRUE(client->HSet(key, {{"status", "pending"}, {"total", "12000"}, {"errors", ""}}));
  // The second write replaces status, adds progress and leaves total and errors alone: HSet merges
  // into the hash.
  ASSERT_TRUE(client->HSet(key, {{"status", "processing"}, {"progress", "40"}}));
  auto fields = client->HGetAll(key);
  ASSERT_TRUE(fields) << fields.message();
  EXPECT_EQ(*fields, (std::map<std::string, std::string>{
                         {"status", "processing"}, {"total", "12000"}, {"errors", ""}, {"progress", "40"}}));

  auto missing = client->HGetAll(Key("no-such-job"));
  ASSERT_TRUE(missing) << missing.message();
  EXPECT_TRUE(missing->empty());
}

TEST_F(SharedRedis, ServerErrorsKeepTheServersText) {
  const std::string key = Key("hash");
  ASSERT_TRUE(client->HSet(key, {{"f", "v"}}));
  auto read = client->Get(key);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.message(), "WRONGTYPE Operation against a key holding the wrong kind of value");
  EXPECT_TRUE(client->Ping()) << "an error reply leaves the client usable";
}

TEST_F(SharedRedis, ScanWalksEveryPage) {
  std::set<std::string> expected;
  for (int i = 0; i < 5000; ++i) {
    const std::string key = Key("k") + std::to_string(i);
    ASSERT_TRUE(client->SetEx(key, "v", 120s));
    expected.insert(key);
  }
  ASSERT_TRUE(client->SetEx(Key("other"), "v", 120s));

  // All 5000 keys are expected although 1000 is passed, so that number does not cap the result.
  auto keys = client->Scan(EscapePattern(Key("k")) + "*", 1000);
  ASSERT_TRUE(keys) << keys.message();
  // SCAN may return a key more than once, so the keys are compared as a set.
  EXPECT_EQ(std::set<std::string>(keys->begin(), keys->end()), expected);
}

TEST_F(SharedRedis, EscapedPatternMatchesOnlyItself) {
  const std::string token = "a*b?[c]\\d";
  // The second name would match if only the star were left unescaped, and the last one if the
  // pattern were open at its end.
  for (const std::string& name : {token, std::string("aXb?[c]\\d"), std::string("a*bc"), token + "tail"})
    ASSERT_TRUE(client->SetEx(Key(name), "v", 60s));

  auto keys = client->Scan(EscapePattern(Key(token)), 1000);
  ASSERT_TRUE(keys) << keys.message();
  EXPECT_EQ(*keys, std::vector<std::string>{Key(token)});
}

TEST_F(SharedRedis, SelectsTheConfiguredDatabase) {
  Options options = testing::SharedServer();
  options.database = 1;
  auto other = MustOpen(options);
  const std::string key = Key("db1");
  ASSERT_TRUE(other->SetEx(key, "v", 60s));
  EXPECT_TRUE(other->Get(key)->has_value());
  EXPECT_FALSE(client->Get(key)->has_value());
}

TEST_F(SharedRedis, ClosedClientRefusesCommands) {
  client->Close();
  for (const Status& status : {client->Ping(), client->SetEx(Key("x"), "v", 1s), client->Del(Key("x"))})
    EXPECT_EQ(status.message(), "redis: client is closed");
  EXPECT_EQ(client->Get(Key("x")).message(), "redis: client is closed");
  EXPECT_EQ(client->Scan("*", 10).message(), "redis: client is closed");
}

TEST_F(SharedRedis, ManyThreadsShareOneClient) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 16; ++t) {
    // The loop changes t while the threads run, so it is captured by value; the rest is captured
    // by reference and must outlive the threads.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        const std::string key = Key(std::to_string(t) + ":" + std::to_string(i));
        // Unique for each thread and step because i stays below 100: thread 3 at step 7 writes
        // 3007. A reply handed to the wrong thread would show up as a wrong value.
        const std::string value = std::to_string(t * 1000 + i);
        if (!client->SetEx(key, value, 60s)) ++failures;
        auto read = client->Get(key);
        if (!read || read->value_or("") != value) ++failures;
        if (!client->HSet(key + ":h", {{"n", value}}) || client->HGetAll(key + ":h")->at("n") != value) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  // The ":h" ending leaves out the plain keys, so 16 threads with 100 hashes each give 1600.
  auto keys = client->Scan(EscapePattern(Key("")) + "*:h", 1000);
  ASSERT_TRUE(keys) << keys.message();
  EXPECT_EQ(std::set<std::string>(keys->begin(), keys->end()).size(), 1600u);
}

TEST(RedisAuth, PasswordWithSpecialCharacters) {
  PrivateServer server;
  const std::string password = "p@ss:w/o?r#d% \"q\" 'single' \\back\\ \t\r\nüñí&=+";
  server.RequirePassword(password);

  auto client = Open(server.options());
  ASSERT_TRUE(client) << client.message();
  ASSERT_TRUE(client.value()->SetEx("k", "v", 60s));
  EXPECT_EQ(client.value()->Get("k")->value(), "v");

  Options wrong = server.options();
  wrong.password = password + "x";
  EXPECT_THAT(Open(wrong).message(), StartsWith("WRONGPASS"));

  Options none = server.options();
  // With an empty password Dial sends no AUTH, so the refusal comes from the first command sent
  // after connecting.
  none.password.clear();
  EXPECT_EQ(Open(none).message(), "NOAUTH Authentication required.");
}

TEST(RedisOutage, NothingListening) {
  Options options;
  options.port = testing::FreePort();
  EXPECT_EQ(Open(options).message(), "Connection refused");
}

TEST(RedisOutage, FailsWhileServerIsDownAndRecoversOnItsReturn) {
  PrivateServer server;
  server.RequirePassword("secret");
  Options options = server.options();
  std::vector<std::string> reported;
  options.on_unavailable = [&reported](const std::string& error) { reported.push_back(error); };
  auto client = MustOpen(options);

  // Leave several idle connections in the pool, all of which the restart kills.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) (void)client->Ping();
    });
  // The second round assigns new threads to these elements, which is allowed only once they are
  // joined; assigning over a joinable thread ends the process.
  for (auto& thread : threads) thread.join();

  server.Stop();
  EXPECT_FALSE(client->Ping());
  auto read = client->Get("k");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.kind(), ErrorKind::kUnavailable);
  EXPECT_EQ(read.message(), kRedisUnavailable);
  // Two commands failed, so there are two reports; the dead idle connections add none of their
  // own.
  EXPECT_EQ(reported, (std::vector<std::string>{"Connection refused", "Connection refused"}));

  server.Start();
  EXPECT_TRUE(client->Ping());
  ASSERT_TRUE(client->SetEx("k", "back", 60s));
  EXPECT_EQ(client->Get("k")->value(), "back");

  // A restart while connections sit idle: the first command after it works.
  for (int t = 0; t < 4; ++t)
    threads[t] = std::thread([&] {
      for (int i = 0; i < 50; ++i) (void)client->Ping();
    });
  for (auto& thread : threads) thread.join();
  server.Stop();
  server.Start();
  auto after = client->Get("k");
  ASSERT_TRUE(after) << after.message();
  EXPECT_FALSE(after->has_value()) << "the restarted server keeps no data";
}

// Each command counts once, and once more among the failures when it fails:
// an error reply, a server that is down, a closed client. A command that
// went through on its second try, after a restart, did not fail.
TEST(RedisStats, CommandsAndTheirFailuresAreCountedOnce) {
  PrivateServer server;
  auto stats = NamedCommandStats("redis-stats-test");
  EXPECT_EQ(NamedCommandStats("redis-stats-test"), stats);
  auto opened = Open(server.options(), stats);
  ASSERT_TRUE(opened) << opened.message();
  auto client = opened.value();
  auto counts = [&] { return std::make_pair(stats->commands.load(), stats->failures.load()); };
  EXPECT_EQ(counts(), std::make_pair(uint64_t{1}, uint64_t{0})) << "the PING of Open";

  ASSERT_TRUE(client->HSet("hash", {{"f", "v"}}));
  EXPECT_FALSE(client->Get("hash"));
  EXPECT_EQ(counts(), std::make_pair(uint64_t{3}, uint64_t{1}));

  server.Stop();
  server.Start();
  EXPECT_TRUE(client->Ping()) << "sent again on a new connection";
  EXPECT_EQ(counts(), std::make_pair(uint64_t{4}, uint64_t{1}));

  server.Stop();
  EXPECT_FALSE(client->Ping());
  client->Close();
  EXPECT_FALSE(client->Ping());
  // Two more commands and two more failures: one with the server down, one on the closed client.
  EXPECT_EQ(counts(), std::make_pair(uint64_t{6}, uint64_t{3}));

  EXPECT_FALSE(Open(server.options(), stats));
  EXPECT_EQ(counts(), std::make_pair(uint64_t{7}, uint64_t{4}));
}

TEST(RedisOutage, SilentServerTimesOut) {
  PrivateServer server;
  Options options = server.options();
  options.command_timeout = 200ms;
  std::string reported;
  options.on_unavailable = [&reported](const std::string& error) { reported = error; };
  auto client = MustOpen(options);

  // Paused only after the client is open, so the time-out hits the command and not the connecting.
  server.Pause();
  auto read = client->Get("k");
  // Resumed before the assertions, because a failing ASSERT leaves the test at once.
  server.Resume();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.kind(), ErrorKind::kUnavailable);
  EXPECT_EQ(read.message(), kRedisUnavailable);
  // Part of the system's text for EAGAIN, which a blocking socket read gives when its time-out
  // runs out.
  EXPECT_THAT(reported, HasSubstr("temporarily unavailable"));
  // Reusing the old connection would risk reading the late reply to GET as the answer to PING.
  EXPECT_TRUE(client->Ping()) << "the timed-out connection is replaced";
}

}  // namespace
}  // namespace redis
