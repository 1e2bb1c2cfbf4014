// The stored log of a background job, saved batch by batch into Redis.
#include "pkg/importer/job_log.h"

#include <gtest/gtest.h>

#include <chrono>

#include "pkg/redis/test_server.h"

namespace importer {
namespace {

using namespace std::chrono_literals;

ImportLog Entry(int64_t row) { return {row, "inserted", "thing " + std::to_string(row), "ok \"" + std::to_string(row) + "\""}; }

// The stored text, decoded; fails the test when it is not the JSON array of
// the rows given.
void ExpectStoredRows(redis::Client& redis, const std::string& key, const std::vector<int64_t>& rows) {
  auto text = redis.Get(key);
  ASSERT_TRUE(text && *text) << "no stored log";
  const std::vector<ImportLog> stored = DecodeLogs(**text);
  std::vector<int64_t> got;
  for (const ImportLog& entry : stored) got.push_back(entry.Row);
  EXPECT_EQ(got, rows) << **text;
  for (const ImportLog& entry : stored) EXPECT_EQ(entry.Message, Entry(entry.Row).Message);
}

TEST(JobLog, EachSaveAppendsWhatIsNewAndTheArrayStaysWhole) {
  redis::testing::PrivateServer server;
  auto redis = redis::Open(server.options());
  ASSERT_TRUE(redis) << redis.message();
  const std::string key = "import_job:test:logs";
  LogBook logs(LogBook::Keep::kJSON);
  JobLog stored(key);

  ASSERT_TRUE(stored.Save(**redis, logs));
  EXPECT_EQ((*redis)->Get(key)->value(), "[]") << "a job without entries yet";
  for (int64_t row : {2, 3}) logs.Add(Entry(row));
  ASSERT_TRUE(stored.Save(**redis, logs));
  logs.Add(Entry(4));
  ASSERT_TRUE(stored.Save(**redis, logs));
  ExpectStoredRows(**redis, key, {2, 3, 4});

  // A save with nothing new renews the lifetime.
  ASSERT_TRUE(redis::testing::Raw(server.options(), {"EXPIRE", key, "10"}).integer == 1);
  ASSERT_TRUE(stored.Save(**redis, logs));
  EXPECT_GT(redis::testing::Raw(server.options(), {"TTL", key}).integer, 86000);

  // A key removed meanwhile starts again with the entries not yet stored.
  ASSERT_TRUE((*redis)->Del(key));
  logs.Add(Entry(5));
  ASSERT_TRUE(stored.Save(**redis, logs));
  ExpectStoredRows(**redis, key, {5});

  // A failed save keeps its entries for the next one.
  logs.Add(Entry(6));
  server.Stop();
  EXPECT_FALSE(stored.Save(**redis, logs));
  server.Start();
  logs.Add(Entry(7));
  ASSERT_TRUE(stored.Save(**redis, logs));
  ExpectStoredRows(**redis, key, {6, 7});
}

}  // namespace
}  // namespace importer
