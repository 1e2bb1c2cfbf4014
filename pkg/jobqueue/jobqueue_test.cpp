/*
 * Runs the job store against a live Redis server, then checks the text helpers without one. Tests
 * on the shared fixture make their calls through the queue and use the client beneath it to seed
 * records by hand or read back the raw fields, so both the stored form and the answers are pinned.
 * Each of them works on keys built from its own id, which the teardown deletes, so tests can share
 * one server. The one test that changes server permissions starts a private server instead.
 */
#include "pkg/jobqueue/jobqueue.h"

#include <gtest/gtest.h>

#include "pkg/jobqueue/error_texts.h"
#include "pkg/redis/test_server.h"

namespace jobqueue {
namespace {

using redis::testing::Raw;

class JobStore : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVERS();
    auto client = redis::Open(redis::testing::SharedServer());
    ASSERT_TRUE(client) << client.message();
    redis = *client;
    // The queue gets the same client the tests hold, so closing that client in a test cuts the
    // queue off as well.
    queue = NewJobQueue(redis);
    // Process id plus test name keeps the keys of two test processes on one server apart.
    id = "test-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after SetUp stopped early, and then there is no client to
    // delete with.
    if (!redis) return;
    for (const std::string& key : {JobKey(id), ErrorsKey(id), HeartbeatKey(id)}) (void)redis->Del(key);
  }
  // TTL answers in whole seconds, with -1 for a key that has no expiry and -2 for a missing key,
  // so a check for a value above 0 also proves that the key exists.
  long long Ttl(const std::string& key) { return Raw(redis::testing::SharedServer(), {"TTL", key}).integer; }
  // A failed read marks the test as failed and gives an empty map, so the caller's remaining
  // checks still run.
  std::map<std::string, std::string> Hash() {
    auto hash = redis->HGetAll(JobKey(id));
    EXPECT_TRUE(hash) << hash.message();
    return hash ? *hash : std::map<std::string, std::string>{};
  }

  // Inside the fixture this member hides the namespace of the same name, except before "::", where
  // lookup passes over variables. That is why both redis->Del and redis::Open work.
  std::shared_ptr<redis::Client> redis;
  std::unique_ptr<JobQueueInterface> queue;
  std::string id;
  context::Context ctx;
};

TEST_F(JobStore, CreateWritesNineFieldsWithADayToLive) {
  ASSERT_TRUE(queue->CreateJob(ctx, id, 12000, std::nullopt, {{"user_id", "u1"}, {"table", "name"}}));
  auto hash = Hash();
  // Seven fixed fields plus two metadata fields; without an owner there is no "owner" field. The
  // size is checked before the lookups because operator[] adds a missing key to the map.
  EXPECT_EQ(hash.size(), 9u);
  EXPECT_EQ(hash["id"], id);
  EXPECT_EQ(hash["status"], "pending");
  EXPECT_EQ(hash["total"], "12000");
  EXPECT_EQ(hash["imported"], "0");
  EXPECT_EQ(hash["skipped"], "0");
  EXPECT_EQ(hash["progress"], "0");
  EXPECT_EQ(hash["meta_user_id"], "u1");
  EXPECT_EQ(hash["meta_table"], "name");
  EXPECT_TRUE(ParseTime(hash["created_at"])) << hash["created_at"];
  // "2025-01-31T10:20:30Z" has 20 characters and the form ending in "+07:00" has 25, so a fraction
  // of a second would show as a longer text.
  EXPECT_EQ(hash["created_at"].size(), hash["created_at"].back() == 'Z' ? 20u : 25u) << hash["created_at"];
  const long long ttl = Raw(redis::testing::SharedServer(), {"TTL", JobKey(id)}).integer;
  // Leaves ten seconds for a slow run between the write and this reading.
  EXPECT_GT(ttl, 86390);
  EXPECT_LE(ttl, 86400);
}

TEST_F(JobStore, OwnerIsStoredAndReadBack) {
  ASSERT_TRUE(queue->CreateJob(ctx, id, 12000, "m1", {{"user_id", "u1"}}));
  auto hash = Hash();
  // Again nine: the seven fixed fields, "owner" and one metadata field.
  EXPECT_EQ(hash.size(), 9u);
  EXPECT_EQ(hash["owner"], "m1");
  ASSERT_TRUE(queue->UpdateProgress(ctx, id, 500, 0));
  ASSERT_TRUE(queue->RequestStop(ctx, id));
  ASSERT_TRUE(queue->FinishStopped(ctx, id, 800, 0));
  auto job = queue->GetJob(ctx, id);
  ASSERT_TRUE(job) << job.message();
  EXPECT_EQ(job->Owner, "m1") << "later writes keep the owner";
  EXPECT_EQ(job->ToJSON()["owner"], "m1");
}

// A stop request of any instance: status and counts stay for the worker,
// whose progress writes then leave the record alone and tell it to stop,
// until it writes its last word; only a live job takes a request, and the
// first request's time is kept.
TEST_F(JobStore, AStopRequestWaitsForTheWorkersLastWordAndSparesAnEndedJob) {
  ASSERT_TRUE(queue->CreateJob(ctx, id, 1000, std::nullopt, {}));
  auto running = queue->UpdateProgress(ctx, id, 100, 0);
  ASSERT_TRUE(running) << running.message();
  EXPECT_FALSE(*running);
  for (int request = 0; request < 2; ++request) {
    auto requested = queue->RequestStop(ctx, id);
    ASSERT_TRUE(requested) << requested.message();
    EXPECT_TRUE(*requested) << "request " << request;
    // Two requests can fall within the same second and carry equal times. Putting a marker in
    // place of the first time makes an overwrite by the second request visible.
    if (request == 0) {
      ASSERT_TRUE(redis->HSet(JobKey(id), {{"stop_requested_at", "first"}}));
    }
  }
  auto told = queue->UpdateProgress(ctx, id, 600, 0);
  ASSERT_TRUE(told) << told.message();
  EXPECT_TRUE(*told);
  auto hash = Hash();
  EXPECT_EQ(hash["status"], "processing") << "the worker has not spoken yet";
  EXPECT_EQ(hash["imported"], "100");
  EXPECT_EQ(hash["stop_requested_at"], "first");
  EXPECT_FALSE(hash.contains("finished_at"));
  ASSERT_TRUE(queue->FinishStopped(ctx, id, 800, 2));
  auto job = queue->GetJob(ctx, id);
  ASSERT_TRUE(job) << job.message();
  EXPECT_EQ(job->Status, "stopped");
  EXPECT_EQ(job->Imported, 800);
  EXPECT_EQ(job->Skipped, 2);
  // 800 of 1000 is 80 percent; the 2 skipped rows would not change the whole number if they
  // counted.
  EXPECT_EQ(job->Progress, 80);
  ASSERT_TRUE(job->FinishedAt);
  const json::Value shown = job->ToJSON();
  EXPECT_EQ(shown["finished_at"], FormatTime(*job->FinishedAt));
  EXPECT_FALSE(shown.contains("stop_requested_at")) << "the reply keeps its fields";
  auto after = queue->RequestStop(ctx, id);
  ASSERT_TRUE(after) << after.message();
  EXPECT_FALSE(*after) << "a stopped job takes no request";

  ASSERT_TRUE(queue->CreateJob(ctx, id, 1000, std::nullopt, {}));
  ASSERT_TRUE(queue->CompleteJob(ctx, id, 1000, 0));
  auto ended = queue->RequestStop(ctx, id);
  ASSERT_TRUE(ended) << ended.message();
  EXPECT_FALSE(*ended);
  EXPECT_EQ(Hash()["status"], "completed");
  auto unknown = queue->RequestStop(ctx, id + "-none");
  ASSERT_TRUE(unknown) << unknown.message();
  EXPECT_FALSE(*unknown);
  // A plain hash write to a missing key would create it, so the answer false alone does not prove
  // that nothing was stored.
  EXPECT_EQ(Raw(redis::testing::SharedServer(), {"EXISTS", JobKey(id + "-none")}).integer, 0)
      << "a request creates no record";
}

TEST_F(JobStore, ProgressDropsTheRemainder) {
  ASSERT_TRUE(queue->CreateJob(ctx, id, 12000, std::nullopt, {}));
  ASSERT_TRUE(queue->UpdateProgress(ctx, id, 500, 3));
  auto hash = Hash();
  EXPECT_EQ(hash["status"], "processing");
  // 500 * 100 / 12000 is 4.16, cut to 4.
  EXPECT_EQ(hash["progress"], "4");
  EXPECT_FALSE(hash.contains("errors")) << "the texts have a key of their own";
  // A record that had lost its expiry would read -1 here.
  EXPECT_GT(Ttl(JobKey(id)), 86390) << "a progress write keeps the expiry set at creation";
}

TEST_F(JobStore, ErrorTextsAreAppendedWithADayToLive) {
  ASSERT_TRUE(queue->CreateJob(ctx, id, 10, std::nullopt, {}));
  const std::vector<std::string> first{"Row 2: a", "Row 3: b"};
  ASSERT_TRUE(queue->AppendErrors(ctx, id, first));
  // An empty list succeeds and adds no stray separator, as the exact text below shows.
  ASSERT_TRUE(queue->AppendErrors(ctx, id, {}));
  ASSERT_TRUE(queue->AppendErrors(ctx, id, std::vector<std::string>{"Row 9: é"}));
  auto stored = redis->Get(ErrorsKey(id));
  ASSERT_TRUE(stored && *stored);
  // Each text is stored with the separator in front, so an append need not know whether the key
  // already holds something. The empty piece this leaves at the start is dropped by splitErrors.
  EXPECT_EQ(**stored, "||Row 2: a||Row 3: b||Row 9: é");
  EXPECT_EQ(splitErrors(**stored), (std::vector<std::string>{"Row 2: a", "Row 3: b", "Row 9: é"}));
  EXPECT_GT(Ttl(ErrorsKey(id)), 86390);
  EXPECT_FALSE(Hash().contains("errors"));
}

TEST_F(JobStore, ProgressCanPassAHundredUntilCompletion) {
  ASSERT_TRUE(queue->CreateJob(ctx, id, 10, std::nullopt, {}));
  ASSERT_TRUE(queue->UpdateProgress(ctx, id, 12, 0));
  // 12 * 100 / 10 is 120: progress is not capped while the job runs, and only completion sets it
  // to 100.
  EXPECT_EQ(Hash()["progress"], "120");
  ASSERT_TRUE(queue->CompleteJob(ctx, id, 12, 0));
  auto job = queue->GetJob(ctx, id);
  ASSERT_TRUE(job) << job.message();
  EXPECT_EQ(job->Status, "completed");
  EXPECT_EQ(job->Progress, 100);
  EXPECT_EQ(job->Imported, 12);
  EXPECT_TRUE(job->FinishedAt);
}

TEST_F(JobStore, ProgressOfAJobWithoutTotalIsZero) {
  // Seeded without a "total" field, so the percentage has nothing to divide by and must come out
  // as 0.
  ASSERT_TRUE(redis->HSet(JobKey(id), {{"id", id}}));
  ASSERT_TRUE(queue->UpdateProgress(ctx, id, 5, 5));
  EXPECT_EQ(Hash()["progress"], "0");
}

// A record that reads "stopped" without a stop request (a job marked
// interrupted) also holds against a progress write.
TEST_F(JobStore, AStoppedRecordHoldsAgainstAProgressWrite) {
  // No "stop_requested_at" here, so the status alone has to hold the write back.
  ASSERT_TRUE(redis->HSet(JobKey(id), {{"id", id}, {"status", "stopped"}, {"total", "100"}, {"imported", "40"}}));
  auto told = queue->UpdateProgress(ctx, id, 60, 0);
  ASSERT_TRUE(told) << told.message();
  EXPECT_TRUE(*told);
  EXPECT_EQ(Hash()["imported"], "40");
}

// Only a job that should be running and has no heartbeat is marked, once.
TEST_F(JobStore, MarkInterruptedStopsOnlyAJobWithoutHeartbeat) {
  const struct {
    const char* status;
    bool beating;
    bool marked;
  } cases[] = {
      {"pending", false, true},     {"processing", false, true}, {"processing", true, false},
      {"completed", false, false},  {"stopped", false, false},
  };
  for (const auto& c : cases) {
    // Clears the previous case's keys. HSet only merges fields, so an old "finished_at" would
    // stay, and the heartbeat of the beating case would shield the cases after it.
    TearDown();
    ASSERT_TRUE(redis->HSet(JobKey(id), {{"id", id}, {"status", c.status}, {"imported", "500"}}));
    if (c.beating) {
      ASSERT_TRUE(queue->Beat(ctx, id, std::chrono::seconds(15)));
    }
    auto marked = queue->MarkInterrupted(ctx, id, "interrupted");
    ASSERT_TRUE(marked) << marked.message();
    EXPECT_EQ(*marked, c.marked) << c.status << (c.beating ? " beating" : "");
    auto job = queue->GetJob(ctx, id);
    ASSERT_TRUE(job) << job.message();
    EXPECT_EQ(job->Status, c.marked ? "stopped" : c.status) << c.status;
    EXPECT_EQ(job->FinishedAt.has_value(), c.marked) << c.status;
    EXPECT_EQ(job->Imported, 500) << "the counts stay";
    auto errors = redis->Get(ErrorsKey(id));
    ASSERT_TRUE(errors);
    EXPECT_EQ(errors->value_or(""), c.marked ? "||interrupted" : "") << c.status;
    if (!c.marked) continue;
    // The first call left the status at "stopped", so the second finds no live job although the
    // heartbeat is still missing.
    auto again = queue->MarkInterrupted(ctx, id, "interrupted");
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again) << "a job is marked once";
    EXPECT_GT(Ttl(ErrorsKey(id)), 86390);
  }
  auto unknown = queue->MarkInterrupted(ctx, id + "-never", "interrupted");
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(*unknown);
}

TEST_F(JobStore, HeartbeatLivesForItsLifetime) {
  ASSERT_TRUE(queue->Beat(ctx, id, std::chrono::seconds(15)));
  EXPECT_GT(Ttl(HeartbeatKey(id)), 0);
  EXPECT_LE(Ttl(HeartbeatKey(id)), 15);
}

TEST_F(JobStore, GetJobReadsWhatTheHashHolds) {
  // Written by hand to show how damaged or older fields are read: "1x2" gives 12, "abc" and the
  // absent counts give 0, empty pieces between separators vanish, and an unreadable "finished_at"
  // counts as absent instead of failing the read.
  ASSERT_TRUE(redis->HSet(JobKey(id), {{"id", id},
                                       {"status", "processing"},
                                       {"total", "1x2"},
                                       {"imported", "abc"},
                                       {"errors", "||Row 2: é||||Row 3: b||"},
                                       {"created_at", "2025-01-31T10:20:30+07:00"},
                                       {"finished_at", "not a time"}}));
  auto job = queue->GetJob(ctx, id);
  ASSERT_TRUE(job) << job.message();
  EXPECT_FALSE(job->Owner) << "a record without owner";
  EXPECT_EQ(job->Total, 12);
  EXPECT_EQ(job->Imported, 0);
  EXPECT_EQ(job->Errors, (std::vector<std::string>{"Row 2: é", "Row 3: b"}));
  EXPECT_FALSE(job->FinishedAt);
  const json::Value shown = job->ToJSON();
  // Compares the whole text, so member order counts too. The time keeps its own +07:00 offset
  // rather than moving to the machine's zone.
  EXPECT_EQ(shown.dump(), "{\"id\":\"" + id +
                              "\",\"status\":\"processing\",\"total\":12,\"imported\":0,\"skipped\":0,\"progress\":0,"
                              "\"errors\":[\"Row 2: é\",\"Row 3: b\"],\"created_at\":\"2025-01-31T10:20:30+07:00\"}");
}

TEST_F(JobStore, UnknownJobIsNotFound) {
  // Redis answers a missing hash with an empty reply, not an error, so the store itself has to
  // turn that into a failure.
  auto job = queue->GetJob(ctx, id);
  ASSERT_FALSE(job);
  EXPECT_EQ(job.message(), "job not found");
}

TEST_F(JobStore, CancelledContextWritesNothing) {
  ASSERT_TRUE(queue->CreateJob(ctx, id, 100, std::nullopt, {}));
  auto [cancelled, cancel] = context::WithCancel();
  cancel();
  auto written = queue->UpdateProgress(cancelled, id, 50, 0);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.message(), "context canceled");
  // A progress write that got through would have left "processing".
  EXPECT_EQ(Hash()["status"], "pending");
}

TEST_F(JobStore, RedisFailureIsReturned) {
  redis->Close();
  EXPECT_FALSE(queue->CreateJob(ctx, id, 1, std::nullopt, {}));
  EXPECT_FALSE(queue->GetJob(ctx, id));
  EXPECT_FALSE(queue->AppendErrors(ctx, id, std::vector<std::string>{"x"}));
  EXPECT_FALSE(queue->MarkInterrupted(ctx, id, "x"));
  // Without a client TearDown returns at once instead of deleting through a closed connection.
  redis.reset();
}

// A server that takes the record but refuses its lifetime: the creation
// fails, since the record would otherwise never expire.
TEST(JobStoreLifetime, CreateFailsWhenTheLifetimeIsRefused) {
  REQUIRE_TEST_SERVERS();
  redis::testing::PrivateServer server;
  // Takes only the EXPIRE command from the default user, so the hash write still succeeds and the
  // next step fails. The rule holds for every connection of that user, hence the private server.
  ASSERT_EQ(Raw(server.options(), {"ACL", "SETUSER", "default", "-expire"}).text, "OK");
  auto client = redis::Open(server.options());
  ASSERT_TRUE(client) << client.message();
  Status created = NewJobQueue(*client)->CreateJob(context::Context(), "j1", 10, std::nullopt, {});
  ASSERT_FALSE(created);
  EXPECT_TRUE(created.message().starts_with("set the lifetime of import_job:j1: NOPERM")) << created.message();
}

TEST(ErrorText, JoinAndSplit) {
  EXPECT_EQ(joinErrors({}), "");
  EXPECT_EQ(joinErrors(std::vector<std::string>{"a", "b", "c"}), "a||b||c");
  EXPECT_EQ(splitErrors("a||b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(splitErrors("||a||||b||"), (std::vector<std::string>{"a", "b"}));
  // The leftmost pair of bars separates: the single bar stays in "a|b", and the third of the three
  // bars begins "|c".
  EXPECT_EQ(splitErrors("a|b|||c"), (std::vector<std::string>{"a|b", "|c"}));
  EXPECT_TRUE(splitErrors("").empty());
}

// Fed in pieces of every size, the texts are those of the whole join: a
// separator cut in two still separates, and a third bar starts the next text.
TEST(ErrorText, PiecesGiveTheTextsOfTheWholeJoin) {
  for (const std::string joined : {"||Row 2: a||Row 3: b", "a|b|||c||", "||||", "é||ü", "x"}) {
    // From single bytes, which also cut the two-byte "é" in half, up to the whole text in one
    // piece.
    for (size_t size = 1; size <= joined.size(); ++size) {
      std::vector<std::string> texts;
      const ErrorTexts::Each keep = [&](std::string_view text) { texts.emplace_back(text); };
      // A new reader for each size, since it carries unfinished text from one Feed to the next.
      ErrorTexts reader;
      for (size_t at = 0; at < joined.size(); at += size) reader.Feed(std::string_view(joined).substr(at, size), keep);
      // The last text has no separator after it, so only Finish can tell that it is complete; "x"
      // depends on this.
      reader.Finish(keep);
      EXPECT_EQ(texts, splitErrors(joined)) << joined << " in pieces of " << size;
    }
  }
}

TEST(ParseInt, DigitsOnly) {
  EXPECT_EQ(parseInt(""), 0);
  EXPECT_EQ(parseInt("12000"), 12000);
  // Sign and point are passed over, so 4 and then 5 give 4 * 10 + 5 = 45.
  EXPECT_EQ(parseInt("-4.5"), 45);
  EXPECT_EQ(parseInt("x"), 0);
}

}  // namespace
}  // namespace jobqueue
