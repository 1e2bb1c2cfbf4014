// The engine against the test PostgreSQL and Redis, with a small row handler
// over a table of its own.
#include "pkg/importer/importer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "pkg/csv/space.h"
#include "pkg/redis/test_server.h"
#include "tests/support/eventually.h"
#include "tests/support/test_env.h"

namespace importer {
namespace {

using namespace std::chrono_literals;

// Counts transactions by exact statement text: only "BEGIN" and "COMMIT" on their own are counted,
// so a statement with other text around these words leaves both counters as they are. The lock is
// there because background jobs and parallel imports share one pool, and with it one tracer.
// Nothing resets the counters, so a test that runs several imports must compare differences.
class CountingTracer : public sql::Tracer {
 public:
  void Trace(const sql::TraceEvent& e) override {
    std::lock_guard guard(lock_);
    if (e.sql == "BEGIN") ++begins;
    if (e.sql == "COMMIT") ++commits;
  }
  std::mutex lock_;
  int begins = 0;
  int commits = 0;
};

struct Thing : RowData {
  std::string name;
  std::string_view TableName() const override { return "thing"; }
  // Leaves the id to the column's default and hands the server's error back unchanged. The tests
  // rely on that text: a name of more than ten characters must surface as "value too long" in the
  // log entry of its row.
  Status Insert(sql::Tx& tx) const override {
    auto inserted = tx.Insert("thing", {{"name", name}});
    if (!inserted) return inserted.error();
    return {};
  }
};

// name: required, "twice" gives two errors; a name longer than the column
// passes validation and fails at insert; a duplicate test of "untestable"
// (and of any batch that holds it) fails on the server. Every batch takes one lock.
class ThingHandler : public ImportHandler {
 public:
  // The downcast is unchecked; it holds because ValidateRow below is where the records come from,
  // and it makes nothing but Thing. The text becomes the Data of a log entry and the quoted part
  // of its message, as in "Row 2: 'thing alpha' inserted successfully".
  std::string GetDataString(const RowData& record) const override {
    return "thing " + static_cast<const Thing&>(record).name;
  }
  std::vector<std::string> GetTemplateHeaders() const override { return {"name"}; }
  // The second row holds a comma so that the template has to quote a field; the Template test
  // expects it as "b,eta" in double quotes.
  std::vector<std::vector<std::string>> GetTemplateRows() const override { return {{"alpha"}, {"b,eta"}}; }
  // The advisory lock belongs to the transaction, so PostgreSQL frees it at commit or rollback and
  // no unlock is needed. All batches use the same key and therefore take turns. A batch that gets
  // the lock can see the rows its predecessor committed, which is what keeps parallel imports from
  // storing a name twice.
  Status LockBatch(sql::Tx& tx) override {
    auto locked = tx.Exec("SELECT pg_advisory_xact_lock(hashtextextended('thing', 0))");
    if (!locked) return locked.error();
    return {};
  }
  DuplicateTest DuplicateTestOf(sql::Executor& database, const std::vector<const RowData*>& records) override {
    auto rows = database.Table("thing");
    for (const RowData* record : records) {
      // The condition divides by zero on the server, so one such record makes the duplicate test
      // of its whole batch fail. This lets a test check that the engine still finds the single
      // record at fault.
      if (static_cast<const Thing*>(record)->name == "untestable") rows.Where("1 / 0 = 0");
    }
    // The key expression and DuplicateValues must normalise a name alike, because the stored side
    // is computed in SQL and the file side in C++. With 'Old' stored and "old" in the file both
    // give "OLD", and the row is skipped. The fixture's index is on the same expression.
    return {rows, {"UPPER(name)"}};
  }
  std::vector<std::string> DuplicateValues(const RowData& record) const override {
    return {Upper(static_cast<const Thing&>(record).name)};
  }
  // Stops at the first failing insert and returns its error without saying which record caused it.
  // PostgreSQL refuses further statements in a transaction after an error, so going on would be
  // pointless; finding the bad row is left to the engine.
  Status InsertAll(sql::Tx& tx, const std::vector<const RowData*>& records) override {
    for (const RowData* record : records) {
      if (Status inserted = record->Insert(tx); !inserted) return inserted;
    }
    return {};
  }
  void LookAhead(const std::vector<const csv::Record*>&) override {}
  Validated ValidateRow(const csv::Record& row, int64_t number) override {
    // The hook runs before the row is looked at, so a Gate set here holds the worker while this
    // row is still outside its batch but the rows before it are already written or waiting.
    if (on_validate) on_validate(number);
    // A record without fields is read as an empty name, since row[0] would not exist. Trimming
    // comes before the tests, so a field of blanks also counts as missing.
    const std::string name(csv::TrimSpace(row.empty() ? std::string_view() : row[0]));
    if (name.empty()) return {nullptr, {"name is required"}};
    // One row with two problems: the tests expect two log entries and two errors from it, but a
    // count of one in Skipped.
    if (name == "twice") return {nullptr, {"first problem", "second problem"}};
    auto thing = std::make_unique<Thing>();
    thing->name = name;
    return {std::move(thing), {}};
  }
  static std::string Upper(std::string s) {
    // toupper is undefined for negative values other than EOF, and char may be signed, so bytes of
    // 128 and above must pass through unsigned char first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }

  std::function<void(int64_t)> on_validate;
};

// Starts jobs without owner and serves every job.
const JobScope kEveryJob{std::nullopt, [](const std::optional<std::string>&) { return true; }};

// Holds the row handler at one record number until released.
class Gate {
 public:
  // The returned callback lets other rows through without taking the lock. At the chosen row it
  // signals the test and then waits with no time limit, so a test must release the gate on each
  // path. It keeps a pointer to the Gate, which must therefore outlive the held worker. Once
  // released, the gate stays open, and a later job that reaches the same number passes.
  std::function<void(int64_t)> At(int64_t number) {
    return [this, number](int64_t row) {
      if (row != number) return;
      std::unique_lock guard(lock_);
      reached_ = true;
      changed_.notify_all();
      changed_.wait(guard, [&] { return released_; });
    };
  }
  bool WaitReached() {
    std::unique_lock guard(lock_);
    // The time limit turns a job that does not get this far into a failed test instead of a hang.
    // The predicate also covers a worker that arrived before the wait began, whose notification
    // would otherwise be lost.
    return changed_.wait_for(guard, 30s, [&] { return reached_; });
  }
  void Release() {
    {
      std::lock_guard guard(lock_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool released_ = false;
};

// The job store failures an engine reports, with their texts kept.
class Reports {
 public:
  struct Report {
    std::string job_id;
    std::string operation;
    std::string key;
    std::string error;
    bool last_attempt;
  };
  std::function<void(const JobStoreFailure&)> Hook() {
    return [this](const JobStoreFailure& failure) {
      // The fields are copied into strings of their own, so a report stays readable after the
      // engine's call has ended.
      Report report{std::string(failure.job_id), std::string(failure.operation), std::string(failure.key),
                    std::string(failure.error), failure.last_attempt};
      // The callback runs before the lock is taken, so it may itself call All() without a
      // deadlock. It also runs inside the engine's failure call, which lets a test change the
      // server's state before the engine goes on to its retry.
      if (on_report) on_report(report);
      std::lock_guard guard(lock_);
      reports_.push_back(std::move(report));
    };
  }
  // Every report but the heartbeat's, whose count follows the clock.
  std::vector<Report> All() {
    std::lock_guard guard(lock_);
    std::vector<Report> counted;
    for (const Report& report : reports_) {
      if (report.operation != kJobStoreHeartbeat) counted.push_back(report);
    }
    return counted;
  }
  // Runs on the engine's thread before the report is kept.
  std::function<void(const Report&)> on_report;

 private:
  std::mutex lock_;
  std::vector<Report> reports_;
};

// Gives each test a fresh database with one table, the shared Redis, a handler and an engine on a
// runner of its own. Tests steer a job through the handler's on_validate and then look at the
// result from three sides: the engine's replies, the raw Redis keys and the rows of the table.
class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVERS();
    db_name = support::FreshDatabase("importer", false);
    // The width of ten characters is a test input: "waytoolongname" has 14, passes validation and
    // is refused by the server. Widening the column would take away the failing inserts that
    // several tests count on.
    support::Exec(db_name, "CREATE TABLE thing (id text PRIMARY KEY DEFAULT md5(random()::text), name varchar(10) NOT NULL);"
                          "CREATE INDEX thing_upper_name ON thing (UPPER(name))");
    tracer = std::make_shared<CountingTracer>();
    auto pool = sql::Pool::Open(support::ConnInfo(db_name), tracer);
    ASSERT_TRUE(pool) << pool.message();
    db = *pool;
    auto client = redis::Open(redis::testing::SharedServer());
    ASSERT_TRUE(client) << client.message();
    redis = *client;
    handler = std::make_shared<ThingHandler>();
    // The runner takes up to four jobs at once. It has to exist before the engine is built,
    // because TestStores passes its plain pointer on.
    jobs = std::make_unique<JobRunner>(4);
    engine = NewImporter(TestStores(), handler, kEveryJob);
  }
  importer::Stores TestStores() {
    // Each lookup ignores the name it is given, so "master" and "slave" are the same connection
    // here; tests that need them to differ supply their own functions. The lambdas read the
    // members through this, so an engine built from them must not be used after the fixture is
    // gone.
    return {[this](const std::string&) { return db; }, [this](const std::string&) { return redis; }, {}, jobs.get()};
  }
  // The same stores as another instance has them: a runner of its own.
  std::shared_ptr<ImporterInterface> OtherInstance(JobRunner& runner,
                                                   std::function<void(const JobStoreFailure&)> report = {}) {
    importer::Stores stores = TestStores();
    stores.Report = std::move(report);
    stores.Jobs = &runner;
    return NewImporter(stores, handler, kEveryJob);
  }
  static Upload Bytes(const std::string& text) {
    // The text is copied into shared storage and its owner travels with the upload. A background
    // job goes on reading after Process has returned, when the caller's temporary string no longer
    // exists.
    auto held = std::make_shared<const std::string>(text);
    return {held, *held};
  }
  int64_t Rows() { return support::Count(db_name, "thing"); }
  static std::string Field(const std::string& job_id, const std::string& field) {
    // Reads the record directly in Redis, past the engine, so that looking at a job cannot change
    // it: a status request through the engine may itself mark a lapsed job as stopped.
    return redis::testing::Raw(redis::testing::SharedServer(), {"HGET", jobqueue::JobKey(job_id), field}).text;
  }
  // Stops the job on a thread of its own and lets `gate` go once the stop
  // is recorded (after the cancellation of a job of this process); the
  // stop's answer.
  static Status StopAtTheGate(ImporterInterface& instance, const std::string& job_id, Gate& gate) {
    // StopJob waits for the job to end, while the job is held at the gate. Called on this thread,
    // it would keep the release below from being reached until its wait ran out.
    auto stop = std::async(std::launch::async, [&] { return instance.StopJob(job_id); });
    const bool recorded = support::Eventually([&] { return !Field(job_id, "stop_requested_at").empty(); });
    // The gate opens whether or not the request was seen, and the check comes afterwards. In the
    // other order a failure could leave the worker blocked, and the runner's end would wait for
    // it.
    gate.Release();
    EXPECT_TRUE(recorded) << "no stop request in the record";
    return stop.get();
  }
  static std::string Lines(int from, int to, const std::string& prefix = "n") {
    std::string out;
    // Both ends are included: Lines(1, 3) gives "n1", "n2" and "n3", each with a newline. Callers
    // put the header in front, so line i of Lines(1, n) is record i + 1.
    for (int i = from; i <= to; ++i) out += prefix + std::to_string(i) + "\n";
    return out;
  }
  void WaitUntilDone(const std::string& job_id) {
    // A job is over when the runner no longer knows it, which comes after its final writes to
    // Redis, retries included. The assertion leaves only this helper: after a timeout the calling
    // test goes on. It watches the fixture's runner, so a job on another runner needs its own
    // loop.
    ASSERT_TRUE(support::Eventually([&] { return !jobs->Find(job_id); }, 30s)) << "job still running";
  }
  // The data of the job's status reply.
  static nlohmann::json Data(const JobStatusReply& reply) {
    std::string text;
    // Collects the pieces the reply is written in. Returning true asks for the next piece, and the
    // text is parsed only once it is complete, since a single piece need not be valid JSON.
    Status written = reply.Write([&text](std::string_view piece) {
      text += piece;
      return true;
    });
    EXPECT_TRUE(written) << written.message();
    return nlohmann::json::parse(text);
  }
  std::vector<ImportLog> StoredLogs(const std::string& job_id) {
    auto text = redis->Get(jobqueue::LogsKey(job_id));
    // Two separate conditions: the read has to succeed, and the key has to exist. The return
    // repeats the test because a failed expectation does not leave the function, and dereferencing
    // an absent value would be undefined.
    EXPECT_TRUE(text && *text);
    return text && *text ? DecodeLogs(**text) : std::vector<ImportLog>{};
  }

  std::string db_name;
  std::shared_ptr<CountingTracer> tracer;
  std::shared_ptr<sql::Pool> db;
  std::shared_ptr<redis::Client> redis;
  std::shared_ptr<ThingHandler> handler;
  std::shared_ptr<ImporterInterface> engine;
  // Last, so that it ends first: its end waits for the jobs, which use the
  // connections above.
  std::unique_ptr<JobRunner> jobs;
  std::string seen_id;
};

TEST_F(Engine, RefusedFiles) {
  const struct {
    std::string filename;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"data.csv.txt", "name\nx\n", "file must be .csv format"},
      {"data", "name\nx\n", "file must be .csv format"},
      {"empty.csv", "", "failed to read CSV headers: EOF"},
      {"blank.csv", "\n\r\n", "failed to read CSV headers: EOF"},
      {"quote.csv", "na\"me\nx\n", "failed to read CSV headers: parse error on line 1, column 3: bare \" in non-quoted-field"},
      {"extra.csv", "name,extra\nx,y\n", "invalid CSV headers. Expected: name. Got: name, extra"},
      {"other.csv", " title \nx\n", "invalid CSV headers. Expected: name. Got:  title "},
      {"two-marks.csv", "\xEF\xBB\xBF\xEF\xBB\xBFname\nx\n", "invalid CSV headers. Expected: name. Got: \\uFEFFname"},
      {"semicolons.csv", "name;note\nx;y\n",
       "invalid CSV headers. Expected: name. Got: name;note; the file seems to use ';' between fields; save it as "
       "comma-separated (CSV)"},
      {"open-quote.csv", " Name \n\"x\ny\n",
       "no data row could be read: record on line 2; parse error on line 3, column 3: extraneous or missing \" in "
       "quoted-field"},
      {"columns.csv", "name\nx,y\n", "no data row could be read: record on line 2: wrong number of fields"},
  };
  for (const auto& c : cases) {
    auto result = engine->Process(Bytes(c.bytes), "u1", c.filename);
    // The result must be an error before message() is compared, and the file name tells which case
    // failed.
    ASSERT_FALSE(result) << c.filename;
    EXPECT_EQ(result.message(), c.error) << c.filename;
  }
  EXPECT_EQ(Rows(), 0);
}

TEST_F(Engine, HeaderOnlyIsAnEmptyResult) {
  // The second input has the header behind a byte order mark, padded and in another case, then an
  // empty line and one of blanks. Neither line may count as data, and the name DATA.CSV shows that
  // the extension is matched without regard to case.
  for (const char* bytes : {"name\n", "\xEF\xBB\xBF Name \r\n\r\n   \r\n"}) {
    auto result = engine->Process(Bytes(bytes), "u1", "DATA.CSV");
    ASSERT_TRUE(result) << result.message();
    EXPECT_EQ(result->Errors, std::vector<std::string>{"CSV file is empty or has only headers"});
    EXPECT_TRUE(result->Logs.empty());
    EXPECT_EQ(result->TotalRows, 0);
    EXPECT_FALSE(result->IsAsync);
    EXPECT_TRUE(result->JobID.empty());
  }
}

TEST_F(Engine, SyncImportOfAMixedFile) {
  support::Exec(db_name, "INSERT INTO thing (name) VALUES ('Old')");
  const std::string file =
      "Name\n"
      "alpha\n"
      "twice\n"
      "\n"
      "old\n"
      "a,b\n"
      "  \n"
      "beta\n";
  auto result = engine->Process(Bytes(file), "u1", "things.csv");
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(result->TotalRows, 5) << "the line with two fields counts, the blank one does not";
  EXPECT_EQ(result->Imported, 2);
  // The duplicate, the row with two problems and the row with two fields. Rows are counted here,
  // not log entries, so Imported and Skipped add up to the total of 5.
  EXPECT_EQ(result->Skipped, 3);
  // The order is not that of the file: rows refused while reading are logged at once, but the
  // outcome of the others is known only when their batch is written, here at the end of the file.
  const std::vector<ImportLog> expected{
      {3, "error", "twice", "Row 3: first problem"},
      {3, "error", "twice", "Row 3: second problem"},
      {5, "error", "a,b", "Row 5: record on line 6: wrong number of fields"},
      {2, "inserted", "thing alpha", "Row 2: 'thing alpha' inserted successfully"},
      {4, "skipped", "thing old", "Row 4: 'thing old' already exists, skipped"},
      {7, "inserted", "thing beta", "Row 7: 'thing beta' inserted successfully"},
  };
  EXPECT_EQ(result->Logs, expected);
  EXPECT_EQ(result->Errors, (std::vector<std::string>{"Row 3: first problem", "Row 3: second problem",
                                                      "Row 5: record on line 6: wrong number of fields"}));
  // The row stored beforehand and the two new ones; the duplicate added none.
  EXPECT_EQ(Rows(), 3);
}

TEST_F(Engine, RowsAreWrittenFiveHundredPerTransaction) {
  auto result = engine->Process(Bytes("name\n" + Lines(1, 1200)), "u1", "things.csv");
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(result->Imported, 1200);
  EXPECT_EQ(result->Skipped, 0);
  ASSERT_EQ(result->Logs.size(), 1200u);
  EXPECT_EQ(result->Logs.front(), (ImportLog{2, "inserted", "thing n1", "Row 2: 'thing n1' inserted successfully"}));
  EXPECT_EQ(result->Logs.back().Row, 1201);
  EXPECT_TRUE(result->Errors.empty());
  // 1200 rows make two batches of 500 and a last one of 200, each in one transaction. A change of
  // the batch size shows up here first.
  EXPECT_EQ(tracer->begins, 3);
  EXPECT_EQ(tracer->commits, 3);
  EXPECT_EQ(Rows(), 1200);
}

TEST_F(Engine, EqualRowsInOneBatchAreBothWrittenButNotAcrossBatches) {
  // The two equal rows and 498 others fill the first batch of 500. The third "same" is record 502
  // and stands alone in the second batch, where the duplicate test finds the name already stored.
  // Within a batch the test looks only at the table, so both early rows go in.
  auto result = engine->Process(Bytes("name\nsame\nsame\n" + Lines(1, 498) + "same\n"), "u1", "things.csv");
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(result->Imported, 500);
  EXPECT_EQ(result->Skipped, 1);
  ASSERT_EQ(result->Logs.size(), 501u);
  EXPECT_EQ(result->Logs.back(), (ImportLog{502, "skipped", "thing same", "Row 502: 'thing same' already exists, skipped"}));
}

TEST_F(Engine, ASpreadsheetsCsvUtf8FileImports) {
  auto result = engine->Process(Bytes("\xEF\xBB\xBFname\r\nCaf\xC3\xA9\r\nbeta\r\n"), "u1", "excel.csv");
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(result->TotalRows, 2);
  EXPECT_EQ(result->Imported, 2);
  EXPECT_EQ(result->Logs[0], (ImportLog{2, "inserted", "thing Caf\xC3\xA9", "Row 2: 'thing Caf\xC3\xA9' inserted successfully"}));
  // The expected order has the capital C before the small b, which is byte order; a database with
  // a linguistic collation would list "beta" first.
  EXPECT_EQ(support::Query(db_name, "SELECT string_agg(name, '|' ORDER BY name) FROM thing")[0][0], "Caf\xC3\xA9|beta");
}

// A file of 700 rows (a full batch and a final one of 200) with bad rows at
// the start, in the middle and at the end of a batch: only they are refused,
// each with its number, the counts add up to the total and every row written
// has its "inserted" entry.
TEST_F(Engine, ABadRowIsRefusedAloneWhereverItStands) {
  const std::string kUtf8 = "Row %d: the text is not valid UTF-8; save the file as UTF-8";
  const std::string kNul = "Row %d: the text holds a NUL character (byte 0), which cannot be stored; remove it from the file";
  // One planted fault. An empty message marks a refusal by the database, whose text is checked in
  // parts further down because the server words the rest of it.
  struct Bad {
    int row;       // record number (the first data row is 2)
    std::string name;
    std::string message;  // %d: the row; empty: a database refusal
  };
  const std::string too_long = "waytoolongname";
  const struct {
    const char* name;
    std::vector<Bad> bad;
    // Text faults cost nothing extra because such rows are refused before they reach the database.
    // A batch the server refuses costs one further BEGIN, however many of its rows are bad: the
    // last case has two of them and still adds just one.
    int transactions;  // beyond the two of a file without faults
  } cases[] = {
      {"invalid UTF-8 first", {{2, "Caf\xE9", kUtf8}}, 0},
      {"NUL in the middle", {{252, std::string("n\0ul", 4), kNul}}, 0},
      {"invalid UTF-8 filling the batch", {{501, "\xC3", kUtf8}}, 0},
      {"too long first", {{2, too_long, ""}}, 1},
      {"too long in the middle", {{252, too_long, ""}}, 1},
      {"too long filling the batch", {{501, too_long, ""}}, 1},
      {"too long last of the file", {{701, too_long, ""}}, 1},
      {"a failing duplicate test", {{300, "untestable", ""}}, 1},
      {"one of each in one batch",
       {{10, "\xFF", kUtf8}, {11, too_long, ""}, {12, std::string("\0", 1), kNul}, {13, "untestable", ""}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases use mostly the same names, so rows left from the one before would be skipped as
    // duplicates and spoil the counts.
    support::Exec(db_name, "TRUNCATE thing");
    std::vector<std::string> names;
    for (int i = 1; i <= 700; ++i) names.push_back("n" + std::to_string(i));
    // Record 2 is the first data row and stands at index 0, hence the offset of two: row 501
    // replaces names[499].
    for (const Bad& bad : c.bad) names[bad.row - 2] = bad.name;
    std::string file = "name\n";
    for (const std::string& name : names) file += name + "\n";
    const int begins_before = tracer->begins;

    auto result = engine->Process(Bytes(file), "u1", "things.csv");
    ASSERT_TRUE(result) << result.message();
    EXPECT_EQ(result->TotalRows, 700);
    EXPECT_EQ(result->Imported, 700 - static_cast<int64_t>(c.bad.size()));
    // Each counted row ends as either imported or skipped, so the refused ones must show up in
    // Skipped; a row lost while a failed batch is repeated would break this sum.
    EXPECT_EQ(result->Imported + result->Skipped, result->TotalRows);
    EXPECT_EQ(tracer->begins - begins_before, 2 + c.transactions);

    std::map<int64_t, ImportLog> problems;
    int64_t inserted = 0;
    for (const ImportLog& entry : result->Logs) {
      if (entry.Status == "inserted") {
        ++inserted;
      } else {
        // emplace fails when the row already has an entry, so this also catches a bad row reported
        // twice, once by the failed batch and once by the repeat.
        EXPECT_TRUE(problems.emplace(entry.Row, entry).second) << "one entry per refused row: " << entry.Row;
      }
    }
    EXPECT_EQ(inserted, Rows());
    EXPECT_EQ(inserted, result->Imported);
    ASSERT_EQ(problems.size(), c.bad.size());
    std::vector<std::string> errors;
    for (const Bad& bad : c.bad) {
      const ImportLog& entry = problems[bad.row];
      EXPECT_EQ(entry.Status, "error") << bad.row;
      const std::string number = std::to_string(bad.row);
      if (!bad.message.empty()) {
        std::string message = bad.message;
        message.replace(message.find("%d"), 2, number);
        EXPECT_EQ(entry.Message, message);
        // A row refused for its text has not become a record yet, so its Data is the raw field. A
        // row refused by the server has, and its Data is the handler's "thing ..." text.
        EXPECT_EQ(entry.Data, bad.name);
      } else {
        const std::string start = "Row " + number + ": 'thing " + bad.name + "' could not be ";
        EXPECT_TRUE(entry.Message.starts_with(start)) << entry.Message;
        const char* why = bad.name == too_long ? "inserted: ERROR:  value too long" : "tested for a duplicate: ERROR:  division by zero";
        EXPECT_NE(entry.Message.find(why), std::string::npos) << entry.Message;
        EXPECT_EQ(entry.Data, "thing " + bad.name);
      }
      errors.push_back(entry.Message);
    }
    // Both lists are sorted because text faults may be reported ahead of database refusals from
    // the same batch; only the set of messages is fixed, not their order.
    std::sort(errors.begin(), errors.end());
    std::vector<std::string> reported = result->Errors;
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, errors);
  }
}

TEST_F(Engine, ConcurrentImportsOfTheSameNamesStoreEachOnce) {
  constexpr int kImports = 20;
  const std::string file = "name\n" + Lines(1, 1200);
  // Each slot starts as an error, so an import that did not run would fail the check below. Each
  // thread writes its own slot of a vector that does not grow, so the results need no lock.
  std::vector<Result<ImportResult>> results(kImports, Err("not run"));
  std::vector<std::thread> imports;
  for (int i = 0; i < kImports; ++i) {
    // The index is captured by value because the loop changes it while the threads run; the rest
    // outlives them thanks to the joins below.
    imports.emplace_back([&, i] {
      results[i] = NewImporter(TestStores(), std::make_shared<ThingHandler>(), kEveryJob)->Process(Bytes(file), "u1", "t.csv");
    });
  }
  for (std::thread& import : imports) import.join();
  int64_t imported = 0;
  for (const auto& result : results) {
    ASSERT_TRUE(result) << result.message();
    // Which import stores a given name depends on who gets the lock first, so a single result has
    // no fixed split. Only the sum over all of them, 1200, is certain.
    EXPECT_EQ(result->Imported + result->Skipped, 1200);
    EXPECT_TRUE(result->Errors.empty());
    imported += result->Imported;
  }
  EXPECT_EQ(imported, 1200);
  EXPECT_EQ(Rows(), 1200);
  EXPECT_EQ(support::Query(db_name, "SELECT count(DISTINCT name) FROM thing")[0][0], "1200");
}

TEST_F(Engine, SyncImportWithoutDatabaseIsAnError) {
  auto engine_without_db = NewImporter(importer::Stores{[](const std::string&) { return nullptr; },
                                                        [this](const std::string&) { return redis; }, {}, jobs.get()},
                                       handler, kEveryJob);
  auto result = engine_without_db->Process(Bytes("name\nx\n"), "u1", "t.csv");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.message(), "database connection \"master\" is not available");
}

TEST_F(Engine, BackgroundJobRunsToCompletion) {
  // With the "twice" row in front of the 9999 good ones the file has 10000 rows, which is enough
  // for Process to hand it to the runner and answer with a job id.
  auto result = engine->Process(Bytes("name\ntwice\n" + Lines(1, 9999)), "u7", "things.csv");
  ASSERT_TRUE(result) << result.message();
  ASSERT_TRUE(result->IsAsync);
  const std::string id = result->JobID;
  EXPECT_EQ(id.size(), 36u);
  // The version digit follows two groups of 8 and 4 characters and their hyphens, which puts it at
  // index 14.
  EXPECT_EQ(id[14], '4') << "a version 4 UUID";
  EXPECT_EQ(result->TotalRows, 10000);
  EXPECT_EQ(result->Message, "Import started. Poll /import/status/" + id + " for progress.");
  EXPECT_TRUE(result->Logs.empty());
  EXPECT_TRUE(result->Errors.empty());
  EXPECT_EQ(redis::testing::Raw(redis::testing::SharedServer(), {"HGET", jobqueue::JobKey(id), "meta_table"}).text,
            "name");

  WaitUntilDone(id);
  auto status = engine->GetJobStatus(id);
  ASSERT_TRUE(status) << status.message();
  const nlohmann::json data = Data(*status);
  EXPECT_EQ(data["job"]["status"], "completed");
  EXPECT_EQ(data["job"]["imported"], 9999);
  EXPECT_EQ(data["job"]["skipped"], 1);
  EXPECT_EQ(data["job"]["progress"], 100);
  EXPECT_EQ(data["job"]["errors"], nlohmann::json({"Row 2: first problem", "Row 2: second problem"}));
  EXPECT_EQ(data["logs"].size(), 2u) << "only error and skipped entries";
  // The stored log keeps the inserted rows too: 9999 of them and the two problems of row 2. The
  // status reply filters this down to the two entries checked above.
  EXPECT_EQ(StoredLogs(id).size(), 10001u);
  const long long ttl = redis::testing::Raw(redis::testing::SharedServer(), {"TTL", jobqueue::LogsKey(id)}).integer;
  // The log is kept for a day, 86400 seconds; the bound leaves ten seconds between the last save
  // and this read.
  EXPECT_GT(ttl, 86390);
  EXPECT_EQ(Rows(), 9999);

  // The record still exists, but a finished job cannot be stopped and answers in the same words as
  // an unknown one.
  Status again = engine->StopJob(id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.message(), "job not found or already completed");
}

TEST_F(Engine, BackgroundJobRefusesBadRowsAlone) {
  std::vector<std::string> names;
  for (int i = 1; i <= 10200; ++i) names.push_back("n" + std::to_string(i));
  // The bad rows lie in the first batch, in later ones and at the very end: with 10200 data rows
  // the last record number is 10201. Two are refused for their text and two by the server, which
  // leaves 10196.
  const std::map<int64_t, std::string> bad{
      {2, "Caf\xE9"}, {1001, "waytoolongname"}, {5000, std::string("n\0", 2)}, {10201, "waytoolongname"}};
  for (const auto& [row, name] : bad) names[row - 2] = name;
  std::string file = "name\n";
  for (const std::string& name : names) file += name + "\n";

  auto result = engine->Process(Bytes(file), "u1", "things.csv");
  ASSERT_TRUE(result) << result.message();
  ASSERT_TRUE(result->IsAsync);
  WaitUntilDone(result->JobID);
  auto status = engine->GetJobStatus(result->JobID);
  ASSERT_TRUE(status) << status.message();
  const jobqueue::Job& job = status->job();
  EXPECT_EQ(job.Status, "completed");
  EXPECT_EQ(job.Total, 10200);
  EXPECT_EQ(job.Imported, 10196);
  EXPECT_EQ(job.Imported + job.Skipped, job.Total);
  const nlohmann::json data = Data(*status);
  EXPECT_EQ(data["job"]["errors"].size(), bad.size());
  ASSERT_TRUE(data["logs"].is_array());
  std::vector<int64_t> refused;
  for (const nlohmann::json& entry : data["logs"]) {
    EXPECT_EQ(entry["status"], "error");
    const std::string message = entry["message"];
    EXPECT_TRUE(message.starts_with("Row " + std::to_string(entry["row"].get<int64_t>()) + ": ")) << message;
    refused.push_back(entry["row"].get<int64_t>());
  }
  std::sort(refused.begin(), refused.end());
  // Compared after sorting, because the log need not list the refused rows in file order.
  EXPECT_EQ(refused, (std::vector<int64_t>{2, 1001, 5000, 10201}));
  int64_t inserted = 0;
  for (const ImportLog& entry : StoredLogs(result->JobID)) inserted += entry.Status == "inserted";
  EXPECT_EQ(inserted, Rows());
  EXPECT_EQ(Rows(), 10196);
}

// A stop in the job's process cancels it: the rows waiting in its batch are
// still written, and the stop answers once the record reads "stopped" with
// their counts.
TEST_F(Engine, StoppedJobStillWritesItsWaitingBatch) {
  Gate gate;
  // At record 801 the rows 2 to 501 are written, 502 to 800 wait in the second batch, and 801 is
  // being validated. The cancelled worker still adds this row, so the batch it writes holds 300.
  handler->on_validate = gate.At(801);
  auto result = engine->Process(Bytes("name\n" + Lines(1, 12000)), "u1", "things.csv");
  ASSERT_TRUE(result) << result.message();
  const std::string id = result->JobID;
  ASSERT_TRUE(gate.WaitReached());
  Status stopped = StopAtTheGate(*engine, id, gate);
  ASSERT_TRUE(stopped) << stopped.message();

  auto status = engine->GetJobStatus(id);
  ASSERT_TRUE(status) << status.message();
  EXPECT_EQ(status->job().Status, "stopped");
  EXPECT_EQ(Rows(), 800) << "the 300 rows waiting in the batch are written";
  EXPECT_EQ(status->job().Imported, 800) << "and counted when the stop answers";
  // 800 of 12000 rows is 6.67 percent, and the fraction is cut off.
  EXPECT_EQ(status->job().Progress, 6);
  EXPECT_TRUE(status->job().FinishedAt);
  // All stored entries are "inserted", which the reply leaves out; without any entry left it gives
  // null rather than an empty array.
  EXPECT_EQ(Data(*status)["logs"], nullptr);
  const auto logs = StoredLogs(id);
  ASSERT_EQ(logs.size(), 800u);
  EXPECT_EQ(logs.back(), (ImportLog{801, "inserted", "thing n800", "Row 801: 'thing n800' inserted successfully"}));
  EXPECT_EQ(engine->StopJob(id).message(), "job not found or already completed") << "a stopped job";
}

TEST_F(Engine, JobOutOfScopeAnswersAsAnUnknownOne) {
  Gate gate;
  handler->on_validate = gate.At(801);
  auto only = [](const std::string& owner) {
    return [owner](const std::optional<std::string>& job_owner) { return job_owner == owner; };
  };
  // The owner and the scope test are separate: "m1" is recorded with the job at its creation, and
  // the function decides for each later request whether that owner is within reach.
  auto owners = NewImporter(TestStores(), handler, {"m1", only("m1")});
  auto result = owners->Process(Bytes("name\n" + Lines(1, 10000)), "u1", "things.csv");
  ASSERT_TRUE(result) << result.message();
  const std::string id = result->JobID;
  ASSERT_TRUE(gate.WaitReached());
  EXPECT_EQ(redis::testing::Raw(redis::testing::SharedServer(), {"HGET", jobqueue::JobKey(id), "owner"}).text, "m1");

  const struct {
    const char* name;
    JobScope scope;
  } outsiders[] = {
      {"another owner", {"m2", only("m2")}},
      {"a scope that reaches nothing", {}},
  };
  // No assertion may return before the gate is released: the worker waits on it.
  for (const auto& outsider : outsiders) {
    auto other = NewImporter(TestStores(), handler, outsider.scope);
    auto status = other->GetJobStatus(id);
    // An outsider gets the same words as for a job that does not exist, so the answer does not
    // reveal that the id is in use. The first text stands for a status that was wrongly given.
    EXPECT_EQ(status ? std::string("the job") : status.message(), "job not found") << outsider.name;
    EXPECT_EQ(other->StopJob(id).message(), "job not found or already completed") << outsider.name;
  }
  // Read while the worker is still held, so that "processing" is certain; after the release the
  // job could finish first. The checks on it wait until the gate is open.
  auto running = owners->GetJobStatus(id);
  gate.Release();
  ASSERT_TRUE(running) << running.message();
  EXPECT_EQ(running->job().Owner, "m1");
  EXPECT_EQ(running->job().Status, "processing") << "the refused stops left the job running";
  WaitUntilDone(id);

  auto done = owners->GetJobStatus(id);
  ASSERT_TRUE(done) << done.message();
  EXPECT_EQ(done->job().Status, "completed");
  EXPECT_EQ(done->job().Imported, 10000);
  EXPECT_EQ(Rows(), 10000);
}

TEST_F(Engine, JobThatCannotBeCreatedStartsNothing) {
  auto closed = redis::Open(redis::testing::SharedServer());
  ASSERT_TRUE(closed);
  (*closed)->Close();
  auto engine_without_redis = NewImporter(importer::Stores{[this](const std::string&) { return db; },
                                                           [&](const std::string&) { return *closed; }, {}, jobs.get()},
                                          handler, kEveryJob);
  // The job's record is created before any row is written, so a Redis failure at that point leaves
  // the table empty, although the database itself works.
  auto result = engine_without_redis->Process(Bytes("name\n" + Lines(1, 10000)), "u1", "things.csv");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.message(), "failed to create job: redis: client is closed");
  EXPECT_EQ(Rows(), 0);
}

// The job's caller has its writes kept once every row is in and before the
// record says the job is over, so that a caller who sees "completed" reads
// the rows; a failure to keep them is reported.
TEST_F(Engine, ABackgroundJobKeepsItsWritesBeforeItsRecordEnds) {
  std::vector<std::string> seen;
  std::vector<std::pair<std::string, std::string>> reported;  // operation, error
  Stores stores = TestStores();
  stores.Report = [&](const JobStoreFailure& failure) {
    reported.emplace_back(std::string(failure.operation), std::string(failure.error));
  };
  stores.KeepWrites = [&]() -> Status {
    // Takes the row count and the job's status at the moment of the call and joins them in one
    // string, so "10000 processing" proves both halves of the order at once. The single entry also
    // shows that the call is made once per job, not per batch.
    seen.push_back(std::to_string(Rows()) + " " +
                   redis::testing::Raw(redis::testing::SharedServer(), {"HGET", jobqueue::JobKey(seen_id), "status"}).text);
    // The failure is returned on purpose: it has to reach the Report hook with its text unchanged.
    return Err("redis: connection refused");
  };
  auto keeping = NewImporter(stores, handler, kEveryJob);
  auto result = keeping->Process(Bytes("name\n" + Lines(1, 10000)), "u1", "things.csv");
  ASSERT_TRUE(result) << result.message();
  seen_id = result->JobID;
  WaitUntilDone(result->JobID);
  EXPECT_EQ(seen, std::vector<std::string>{"10000 processing"});
  EXPECT_EQ(reported, (std::vector<std::pair<std::string, std::string>>{
                          {std::string(kJobWritePosition), "redis: connection refused"}}));
}

// Another instance: the same stores, a runner of its own. Its stop is
// recorded in the job's record, the worker ends the job at its next batch as
// a local stop does, and the stop answers once the record reads "stopped"
// with the counts of the rows written; from then on it answers as for an
// ended job.
TEST_F(Engine, AStopThroughAnotherInstanceAnswersOnceTheJobHasEnded) {
  // Declared before the engine that holds a pointer to it, so that it is destroyed after that
  // engine. This runner does not know the job, which leaves the record in Redis as the only way
  // for the stop to reach the worker.
  JobRunner elsewhere_jobs(1);
  auto elsewhere = OtherInstance(elsewhere_jobs);
  Gate gate;
  handler->on_validate = gate.At(801);
  auto result = engine->Process(Bytes("name\n" + Lines(1, 12000)), "u1", "things.csv");
  ASSERT_TRUE(result) << result.message();
  const std::string id = result->JobID;
  ASSERT_TRUE(gate.WaitReached());
  Status stopped = StopAtTheGate(*elsewhere, id, gate);
  ASSERT_TRUE(stopped) << stopped.message();

  const int64_t rows = Rows();
  for (ImporterInterface* instance : {engine.get(), elsewhere.get()}) {
    auto status = instance->GetJobStatus(id);
    ASSERT_TRUE(status) << status.message();
    EXPECT_EQ(status->job().Status, "stopped");
    EXPECT_EQ(status->job().Imported, rows) << "the rows written are counted when the stop answers";
    EXPECT_TRUE(status->job().FinishedAt);
    EXPECT_EQ(instance->StopJob(id).message(), "job not found or already completed");
  }
  EXPECT_LT(rows, 12000) << "the job did not run to its end";
  // The exact count is left open. Unlike a local cancellation, this stop is noticed at a batch's
  // progress write, so the worker may first fill the batch it has begun.
  EXPECT_GE(rows, 800) << "the batch under way is written";
}

// A stop recorded after the job's last progress write comes too late: the
// job completes, and the stop answers as for an ended job.
TEST_F(Engine, AStopAfterTheLastBatchFindsTheJobCompleted) {
  JobRunner elsewhere_jobs(1);
  auto elsewhere = OtherInstance(elsewhere_jobs);
  Gate gate;
  // 10001 rows make 20 full batches and one row over, which is record 10002. Holding the worker
  // there places the stop after the last full batch's progress write, with only the final batch to
  // come.
  handler->on_validate = gate.At(10002);
  auto result = engine->Process(Bytes("name\n" + Lines(1, 10001)), "u1", "things.csv");
  ASSERT_TRUE(result) << result.message();
  const std::string id = result->JobID;
  ASSERT_TRUE(gate.WaitReached());
  EXPECT_EQ(StopAtTheGate(*elsewhere, id, gate).message(), "job not found or already completed");
  auto status = engine->GetJobStatus(id);
  ASSERT_TRUE(status) << status.message();
  EXPECT_EQ(status->job().Status, "completed");
  EXPECT_EQ(status->job().Imported, 10001);
  EXPECT_EQ(Rows(), 10001);
}

// A job that does not end while its stop waits (its worker is held): the
// stop still answers as done and the wait is reported; the request stands,
// and the job ends stopped once it goes on.
TEST_F(Engine, AStopWhoseJobDoesNotEndInTimeAnswersAndIsReported) {
  JobRunner elsewhere_jobs(1);
  Reports reports;
  auto elsewhere = OtherInstance(elsewhere_jobs, reports.Hook());
  Gate gate;
  handler->on_validate = gate.At(801);
  auto result = engine->Process(Bytes("name\n" + Lines(1, 12000)), "u1", "things.csv");
  ASSERT_TRUE(result) << result.message();
  const std::string id = result->JobID;
  ASSERT_TRUE(gate.WaitReached());
  // Called on this thread with the gate closed, so the wait is bound to run out; this makes the
  // test take about ten seconds.
  Status stopped = elsewhere->StopJob(id);
  // The status is read before the release and checked after it: once the worker goes on it may
  // change the record, and a failed check before the release would leave it waiting.
  const std::string status_at_answer = Field(id, "status");
  gate.Release();
  ASSERT_TRUE(stopped) << stopped.message();
  EXPECT_EQ(status_at_answer, "processing");
  const auto all = reports.All();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].job_id, id);
  EXPECT_EQ(all[0].operation, kJobStoreStopWait);
  EXPECT_EQ(all[0].key, jobqueue::JobKey(id));
  EXPECT_EQ(all[0].error, "the job had not ended 10 s after its stop request");
  WaitUntilDone(id);

  auto status = engine->GetJobStatus(id);
  ASSERT_TRUE(status) << status.message();
  EXPECT_EQ(status->job().Status, "stopped");
  EXPECT_EQ(status->job().Imported, Rows());
  EXPECT_LT(Rows(), 12000);
}

TEST_F(Engine, AJobPastTheRunnersLimitIsRefusedAndCreatesNothing) {
  // A server of its own, so that the scan for job keys below finds only what this test created and
  // not the jobs of other tests on the shared one.
  redis::testing::PrivateServer server;
  auto client = redis::Open(server.options());
  ASSERT_TRUE(client) << client.message();
  std::shared_ptr<redis::Client> own = *client;
  JobRunner one(1);
  auto limited = NewImporter(Stores{[this](const std::string&) { return db; },
                                    [own](const std::string&) { return own; }, {}, &one},
                             handler, kEveryJob);
  Gate gate;
  handler->on_validate = gate.At(801);
  auto first = limited->Process(Bytes("name\n" + Lines(1, 10000)), "u1", "things.csv");
  ASSERT_TRUE(first) << first.message();
  ASSERT_TRUE(gate.WaitReached());

  auto refused = limited->Process(Bytes("name\n" + Lines(1, 10000, "m")), "u1", "things.csv");
  // The keys are collected while the first job is still held, and judged after the release. Its
  // log and heartbeat keys begin with its job key too, so a prefix test covers them.
  auto keys = own->Scan("import_job:*", 100);
  gate.Release();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.kind(), ErrorKind::kTooMany);
  EXPECT_EQ(refused.message(), "too many imports running: at most 1 at once; try again when one has finished");
  ASSERT_TRUE(keys) << keys.message();
  for (const std::string& key : *keys) {
    EXPECT_TRUE(key.starts_with(jobqueue::JobKey(first->JobID))) << "a key of another job: " << key;
  }

  // WaitUntilDone watches the fixture's runner and would not see this job, hence the loop: 600
  // rounds of 50 ms are at most 30 seconds.
  for (int i = 0; i < 600 && one.Find(first->JobID); ++i) std::this_thread::sleep_for(50ms);
  // The names start with "m" so that none of them is a duplicate of the first job's, which is why
  // the table ends at 20000 rows. The gate is already open and lets this job pass record 801.
  auto next = limited->Process(Bytes("name\n" + Lines(1, 10000, "m")), "u1", "things.csv");
  ASSERT_TRUE(next) << "a place is free again once the job has ended: " << next.message();
  for (int i = 0; i < 600 && one.Find(next->JobID); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Rows(), 20000) << "no row of the refused file was read";
}

// What the status data was before it was written as it is read: the job's
// JSON form with its texts, and its problem entries, built whole.
std::string BuiltWhole(jobqueue::Job job, const std::optional<std::string>& errors,
                       const std::optional<std::string>& log) {
  // The separately stored texts are used only when the record itself has none, which covers the
  // older form with its texts in the "errors" field. The job is taken by value because this line
  // changes it.
  if (job.Errors.empty() && errors) job.Errors = jobqueue::splitErrors(*errors);
  json::Value logs = nullptr;
  for (const ImportLog& entry : log ? DecodeLogs(*log) : std::vector<ImportLog>{}) {
    if (entry.Status != kLogError && entry.Status != kLogSkipped) continue;
    // The list starts as null and becomes an array with its first error or skipped entry, so a log
    // without such entries gives null, the same as no log at all.
    if (logs.is_null()) logs = json::Value::array();
    logs.push_back(json::Value{{"row", entry.Row}, {"status", entry.Status}, {"data", entry.Data},
                               {"message", entry.Message}});
  }
  return json::Encode(json::Value{{"job", job.ToJSON()}, {"logs", std::move(logs)}}).value();
}

// Long texts cross the pieces the reply reads them in, escapes cut in two
// among them.
TEST_F(Engine, StatusDataWrittenAsItIsReadIsTheDataBuiltWhole) {
  std::string long_errors;
  std::string long_log = "[";
  for (int i = 0; i < 30000; ++i) {
    const std::string row = std::to_string(i + 2);
    // Each text starts with the "||" separator, the first one included, which is the form the
    // errors key holds. Quotes, markup characters, a control character and a two-byte letter make
    // sure that escaping is exercised wherever a piece happens to end.
    long_errors += "||Row " + row + ": <b>&\"q\" \xC3\xA9 \x01 a longer problem";
    if (i > 0) long_log += ',';
    // One entry in three is "inserted" and must be left out. Of the 30000 entries 20000 remain,
    // and this is where the lower bound on the number of pieces below comes from.
    const char* status = i % 3 == 0 ? "inserted" : i % 3 == 1 ? "skipped" : "error";
    AppendJSON(long_log, {i + 2, status, "d<" + row + ">&\"\\\xE2\x80\xA8", "Row " + row + ": m\t\xFF"});
  }
  long_log += ']';
  // Guards the purpose of the test: should the piece size grow past these texts, they would be
  // read in one go and the cases would no longer cross a boundary.
  ASSERT_GT(long_log.size(), static_cast<size_t>(2 * kStatusPieceSize));
  ASSERT_GT(long_errors.size(), static_cast<size_t>(kStatusPieceSize));
  using Fields = std::vector<std::pair<std::string, std::string>>;
  const Fields base{{"status", "completed"}, {"total", "30000"}, {"imported", "10000"}, {"skipped", "20000"},
                    {"progress", "100"},     {"created_at", "2025-01-31T10:20:30+07:00"}};
  const struct {
    const char* name;
    Fields more;
    std::optional<std::string> errors, log;
  } cases[] = {
      {"long texts and log", {{"finished_at", "2025-01-31T11:00:00Z"}, {"owner", "m1"}}, long_errors, long_log},
      {"no texts, nothing kept", {}, std::nullopt, R"([{"row":2,"status":"inserted","data":"a","message":"b"}])"},
      {"texts of an older record", {{"errors", "Row 2: a||Row 3: <b>"}}, std::nullopt, "[]"},
      {"no log", {}, "||Row 2: a", std::nullopt},
      {"a log that does not decode", {}, std::nullopt, "not json"},
  };
  for (const auto& c : cases) {
    // The process id keeps test runs that share the Redis server from touching each other's keys.
    const std::string id = "test-" + std::to_string(getpid()) + "-streamed";
    Fields fields = base;
    fields.emplace_back("id", id);
    fields.insert(fields.end(), c.more.begin(), c.more.end());
    ASSERT_TRUE(redis->HSet(jobqueue::JobKey(id), fields));
    if (c.errors) {
      ASSERT_TRUE(redis->SetEx(jobqueue::ErrorsKey(id), *c.errors, 60s));
    }
    if (c.log) {
      ASSERT_TRUE(redis->SetEx(jobqueue::LogsKey(id), *c.log, 60s));
    }

    auto status = engine->GetJobStatus(id);
    ASSERT_TRUE(status) << c.name << ": " << status.message();
    std::string streamed;
    size_t pieces = 0;
    ASSERT_TRUE(status->Write([&](std::string_view piece) {
      streamed += piece;
      ++pieces;
      return true;
    })) << c.name;
    EXPECT_EQ(streamed, BuiltWhole(status->job(), c.errors, c.log)) << c.name;
    if (c.log == long_log) {
      EXPECT_GT(pieces, 20000u) << "written as it is read";
    }
    // The cases reuse one id, and HSET adds fields without removing old ones. Without the deletion
    // the "owner" or "errors" of one case would still be there in the next.
    for (const std::string& key : {jobqueue::JobKey(id), jobqueue::ErrorsKey(id), jobqueue::LogsKey(id)}) {
      (void)redis->Del(key);
    }
  }
}

// The process that ran the job is gone: the job reads stopped, with the
// counts it last stored and the interruption among its texts, once; whether
// a poll or a stop request finds it first, or its heartbeat lapses while a
// stop waits for its end (the stop then answers as done).
TEST_F(Engine, AJobWhoseHeartbeatLapsedReadsStopped) {
  const std::string id = "test-" + std::to_string(getpid()) + "-lapsed";
  // A missing heartbeat key means that the process is gone. In the first case the stop finds that
  // at once and answers as for an ended job; in the second the key expires after a second, during
  // the stop's wait, and the empty message stands for success.
  const struct {
    const char* name;
    std::chrono::seconds heartbeat;  // none when zero
    const char* stop;
  } cases[] = {
      {"lapsed before the stop", 0s, "job not found or already completed"},
      {"lapses while the stop waits", 1s, ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(redis->HSet(jobqueue::JobKey(id), {{"id", id}, {"status", "processing"}, {"total", "2000"},
                                                   {"imported", "1000"}, {"skipped", "1"}, {"progress", "50"},
                                                   {"created_at", "2025-01-31T10:20:30Z"}}));
    ASSERT_TRUE(redis->SetEx(jobqueue::ErrorsKey(id), "||Row 3: x", 60s));
    if (c.heartbeat > 0s) {
      ASSERT_TRUE(redis->SetEx(jobqueue::HeartbeatKey(id), "1", c.heartbeat));
    }
    EXPECT_EQ(engine->StopJob(id).message(), c.stop) << c.name;
    EXPECT_EQ(Field(id, "status"), "stopped") << c.name;
    // Reads twice because the first reading must not add the interruption text again: the list has
    // to stay at the stored problem plus one interruption.
    for (int read = 0; read < 2; ++read) {
      auto status = engine->GetJobStatus(id);
      ASSERT_TRUE(status) << status.message();
      const nlohmann::json job = Data(*status)["job"];
      EXPECT_EQ(job["status"], "stopped");
      EXPECT_TRUE(job.contains("finished_at"));
      EXPECT_EQ(job["imported"], 1000);
      EXPECT_EQ(job["progress"], 50);
      EXPECT_EQ(job["errors"], nlohmann::json({"Row 3: x", std::string(kJobInterrupted)}))
          << c.name << ", read " << read;
    }
    for (const std::string& key : {jobqueue::JobKey(id), jobqueue::ErrorsKey(id)}) (void)redis->Del(key);
  }
}

TEST_F(Engine, UnknownJobStatusAndStop) {
  auto status = engine->GetJobStatus("no-such-job");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.message(), "job not found");
  EXPECT_EQ(engine->StopJob("no-such-job").message(), "job not found or already completed");
}

TEST_F(Engine, StatusWithUndecodableLogsHasNoEntries) {
  const std::string id = "test-" + std::to_string(getpid()) + "-undecodable";
  auto queue = jobqueue::NewJobQueue(redis);
  ASSERT_TRUE(queue->CreateJob(context::Context(), id, 5, std::nullopt, {}));
  ASSERT_TRUE(redis->SetEx(jobqueue::LogsKey(id), "not json", 60s));
  auto status = engine->GetJobStatus(id);
  ASSERT_TRUE(status) << status.message();
  // A log that cannot be parsed costs only its entries; the job itself is still reported.
  EXPECT_EQ(Data(*status)["logs"], nullptr);
  (void)redis->Del(jobqueue::JobKey(id));
  (void)redis->Del(jobqueue::LogsKey(id));
}

// The log is read on "slave". A "slave" that cannot be reached leaves it to
// the master, which holds the same log; a read that fails otherwise lists no
// entries. Either failure is reported.
TEST_F(Engine, StatusReadsTheLogOnTheMasterWhenTheReplicaCannotBeReached) {
  const std::string id = "test-" + std::to_string(getpid()) + "-unreadable";
  auto queue = jobqueue::NewJobQueue(redis);
  // The heartbeat is set before the job exists, so that the job cannot be taken for one whose
  // process is gone; its status has to read "pending" below.
  ASSERT_TRUE(queue->Beat(context::Context(), id, 60s));
  ASSERT_TRUE(queue->CreateJob(context::Context(), id, 5, std::nullopt, {}));
  std::string log = "[";
  AppendJSON(log, ImportLog{2, std::string(kLogError), "x", "Row 2: bad"});
  log += "]";
  ASSERT_TRUE(redis->SetEx(jobqueue::LogsKey(id), log, 60s));
  auto closed = redis::Open(redis::testing::SharedServer());
  ASSERT_TRUE(closed);
  (*closed)->Close();
  redis::testing::PrivateServer replica;
  // The client is opened while its server is up and loses it right after. This gives a connection
  // failure during the read, unlike the closed client, whose error is of another kind and does not
  // send the read to the master.
  auto unreachable = redis::Open(replica.options());
  ASSERT_TRUE(unreachable) << unreachable.message();
  replica.Stop();
  struct Case {
    std::string name;
    std::shared_ptr<redis::Client> slave;
    nlohmann::json logs;
    std::string reported;
  };
  for (const Case& c : std::vector<Case>{
           {"a replica that cannot be reached", *unreachable,
            nlohmann::json::parse(R"([{"row":2,"status":"error","data":"x","message":"Row 2: bad"}])"),
            std::string(redis::kRedisUnavailable)},
           {"a closed client", *closed, nullptr, "redis: client is closed"},
       }) {
    Reports reports;
    auto engine_with_slave = NewImporter(
        Stores{[this](const std::string&) { return db; },
               [&](const std::string& name) { return name == "slave" ? c.slave : redis; }, reports.Hook()},
        handler, kEveryJob);
    auto status = engine_with_slave->GetJobStatus(id);
    ASSERT_TRUE(status) << c.name << ": " << status.message();
    EXPECT_EQ(status->job().Status, "pending") << c.name;
    EXPECT_EQ(Data(*status)["logs"], c.logs) << c.name;
    const auto all = reports.All();
    ASSERT_EQ(all.size(), 1u) << c.name;
    EXPECT_EQ(all[0].job_id, id);
    EXPECT_EQ(all[0].operation, kJobStoreLogRead);
    EXPECT_EQ(all[0].key, jobqueue::LogsKey(id));
    EXPECT_EQ(all[0].error, c.reported) << c.name;
  }
  (void)redis->Del(jobqueue::JobKey(id));
  (void)redis->Del(jobqueue::HeartbeatKey(id));
  (void)redis->Del(jobqueue::LogsKey(id));
}

// A job on a Redis of its own that starts refusing writes (as a server does
// that lost the replicas it must write to) once the first batch is stored.
class JobOnFailingStore : public Engine {
 protected:
  void SetUp() override {
    Engine::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that function only, so it has to be
    // asked for here before the members it should have set are used.
    if (IsSkipped() || HasFatalFailure()) return;
    server = std::make_unique<redis::testing::PrivateServer>();
    auto client = redis::Open(server->options());
    ASSERT_TRUE(client) << client.message();
    own_redis = *client;
    engine = NewImporter(Stores{[this](const std::string&) { return db; },
                                [this](const std::string&) { return own_redis; }, reports.Hook(), jobs.get()},
                         handler, kEveryJob);
  }
  void RefuseWrites(bool refuse) {
    // The server has no replicas, so demanding one makes Redis refuse writes with NOREPLICAS while
    // reads still work. CONFIG SET is not a write to the data and goes through in that state,
    // which is how the refusal can be lifted again.
    const std::string replicas = refuse ? "1" : "0";
    EXPECT_EQ(redis::testing::Raw(server->options(), {"CONFIG", "SET", "min-replicas-to-write", replicas}).text, "OK");
  }
  // Starts a job of 10000 rows, refuses writes while row 801 is read, runs
  // `meanwhile` and lets the job run to its end.
  std::string RunJob(const std::function<void(const std::string& id)>& meanwhile = {}) {
    Gate gate;
    // By record 801 the first batch of 500 is written and its progress stored, so the record holds
    // one good state before the refusals begin.
    handler->on_validate = gate.At(801);
    auto result = engine->Process(Bytes("name\n" + Lines(1, 10000)), "u1", "things.csv");
    EXPECT_TRUE(result) << result.message();
    if (!result) return "";
    const std::string id = result->JobID;
    EXPECT_TRUE(gate.WaitReached());
    RefuseWrites(true);
    if (meanwhile) meanwhile(id);
    gate.Release();
    // Waiting here also keeps the local gate alive until the worker has left it.
    WaitUntilDone(id);
    return id;
  }
  std::map<std::string, std::string> Record(const std::string& id) {
    auto hash = own_redis->HGetAll(jobqueue::JobKey(id));
    EXPECT_TRUE(hash) << hash.message();
    return hash ? *hash : std::map<std::string, std::string>{};
  }

  std::unique_ptr<redis::testing::PrivateServer> server;
  std::shared_ptr<redis::Client> own_redis;
  Reports reports;
};

TEST_F(JobOnFailingStore, EveryRefusedWriteIsReportedAndTheRecordClaimsNoCompletion) {
  const std::string id = RunJob();
  EXPECT_EQ(Rows(), 10000) << "the rows are written whatever Redis says";
  const auto record = Record(id);
  EXPECT_EQ(record.at("status"), "processing");
  EXPECT_EQ(record.at("imported"), "500") << "the counts of the last write that went through";

  std::map<std::pair<std::string, bool>, int> seen;
  for (const auto& report : reports.All()) {
    EXPECT_EQ(report.job_id, id);
    // The operation decides the key: saves of the log name the log's key, the others the job's
    // record.
    EXPECT_EQ(report.key, report.operation == kJobStoreLogSave ? jobqueue::LogsKey(id) : jobqueue::JobKey(id));
    EXPECT_TRUE(report.error.starts_with("NOREPLICAS")) << report.error;
    ++seen[{report.operation, report.last_attempt}];
  }
  // 10000 rows are 20 batches. The first is stored before the refusals, which leaves 19 progress
  // writes and as many log saves, plus one final save. The final log save and the completion are
  // each tried once more, and those repeats carry last_attempt.
  const std::map<std::pair<std::string, bool>, int> expected{
      {{"progress", false}, 19},   // the batches after the first
      {{"log save", false}, 20},   // those and the final one
      {{"completion", false}, 1},
      {{"completion", true}, 1},
      {{"log save", true}, 1},
  };
  EXPECT_EQ(seen, expected);
}

// The stop answers once the job has left the runner: its last word could
// not be written, and the worker reported that.
TEST_F(JobOnFailingStore, StopWhileWritesAreRefusedIsReportedAndStillStops) {
  // Declared outside the callback because the destructor of a future from std::async waits for its
  // task. Inside, it would wait for the stop while the gate is still closed.
  std::future<Status> stop;
  const std::string id = RunJob([&](const std::string& running) {
    stop = std::async(std::launch::async, [this, running] { return engine->StopJob(running); });
    // The first report is that of the refused stop request, so its arrival shows that the stop is
    // under way before the gate opens and the worker can read on.
    EXPECT_TRUE(support::Eventually([&] { return !reports.All().empty(); }))
        << "the cancelled job's request is refused";
  });
  ASSERT_TRUE(stop.valid());
  EXPECT_TRUE(stop.get());
  // The cancellation works within the process and needs no Redis: the first batch of 500 and the
  // 300 waiting rows are written, as when Redis accepts writes.
  EXPECT_EQ(Rows(), 800);
  EXPECT_EQ(Record(id).at("status"), "processing") << "no stop reached the record";
  std::vector<std::pair<std::string, bool>> seen;
  for (const auto& report : reports.All()) seen.emplace_back(report.operation, report.last_attempt);
  // The order matters here. The refused request comes first; then the worker tries the log and the
  // final state, and repeats both in the same order as its last attempt.
  const std::vector<std::pair<std::string, bool>> expected{
      {"stop request", false}, {"log save", false}, {"stop", false}, {"log save", true}, {"stop", true}};
  EXPECT_EQ(seen, expected);
}

TEST_F(JobOnFailingStore, FinalWritesThatFailOnceGoThroughOnTheirRetry) {
  // Writes come back once the final writes have failed, the completion last.
  reports.on_report = [&](const Reports::Report& report) {
    // The completion is the last of the final writes, so lifting the refusal at its first failure
    // lets the first round fail as a whole and both repeats succeed.
    if (report.operation == kJobStoreCompletion) RefuseWrites(false);
  };
  const std::string id = RunJob();
  const auto record = Record(id);
  EXPECT_EQ(record.at("status"), "completed");
  EXPECT_EQ(record.at("imported"), "10000");
  EXPECT_EQ(record.at("progress"), "100");
  auto stored = own_redis->Get(jobqueue::LogsKey(id));
  ASSERT_TRUE(stored && *stored);
  // The log in Redis had the first 500 entries when the refusals began. The other 9500 stayed in
  // memory through the failed saves and arrive with the repeat.
  EXPECT_EQ(DecodeLogs(**stored).size(), 10000u) << "the retry stores every entry the failed saves kept";
  const auto all = reports.All();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].operation, kJobStoreLogSave);
  EXPECT_EQ(all.back().operation, kJobStoreCompletion);
  // A report marked as last attempt would mean that a repeat had failed as well.
  for (const auto& report : all) EXPECT_FALSE(report.last_attempt) << report.operation;
}

TEST_F(Engine, Template) {
  EXPECT_EQ(engine->GetTemplate(), "name\nalpha\n\"b,eta\"\n");
  EXPECT_EQ(TemplateFileName(2025, 1, 31), "20250131_template.csv");
  router::Context c(router::Request{}, "127.0.0.1");
  engine->ServeTemplate(c);
  router::Response reply = c.TakeResponse();
  EXPECT_EQ(reply.result_int(), 200);
  EXPECT_EQ(reply[boost::beast::http::field::content_type], "text/csv");
  // The header line takes 5 bytes, "alpha" 6 and the quoted field 8, newlines included.
  EXPECT_EQ(reply[boost::beast::http::field::content_length], "19");
  const std::string disposition(reply["Content-Disposition"]);
  EXPECT_EQ(disposition.rfind("attachment; filename=", 0), 0u);
  // The file name carries the current date, so only its length is compared: year, month and day
  // fill eight digits on any day, with zeros in front where needed.
  EXPECT_EQ(disposition.size(), std::string("attachment; filename=20250131_template.csv").size()) << disposition;
  EXPECT_EQ(reply.body(), "name\nalpha\n\"b,eta\"\n");
}

}  // namespace
}  // namespace importer
