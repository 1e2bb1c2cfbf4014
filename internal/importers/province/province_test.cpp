// The province rows through the engine, against the project's schema and seed.
#include "internal/importers/province/province.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "internal/importers/batch_lock.h"
#include "pkg/importer/importer.h"
#include "pkg/redis/test_server.h"
#include "tests/support/test_env.h"

namespace importers {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAdmin = "01J0SEED030000000000000001";
constexpr const char* kAlphaStaff = "01J0SEED030000000000000002";
constexpr const char* kAlpha = "01J0SEED020000000000000001";
constexpr const char* kBetaStaff = "01J0SEED030000000000000003";
constexpr const char* kBeta = "01J0SEED020000000000000002";

class ProvinceRows : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVERS();
    db_name = support::FreshDatabase("province_rows");
    // The seed holds the users and merchants the constants above name, and the tests count on its
    // rows, so it is loaded before any engine runs.
    support::Exec(db_name, support::ReadFile(support::Env("TEST_SEED")));
    auto pool = sql::Pool::Open(support::ConnInfo(db_name));
    ASSERT_TRUE(pool) << pool.message();
    db = *pool;
    auto client = redis::Open(redis::testing::SharedServer());
    ASSERT_TRUE(client) << client.message();
    redis = *client;
  }
  // Each call builds a new handler and importer over the fixture's one pool and one Redis client,
  // so imports running side by side meet only in those stores. The lambdas capture the fixture
  // itself, so an engine must not outlive the test.
  std::shared_ptr<importer::ImporterInterface> Engine(const domain::User& user) {
    return importer::NewImporter(importer::Stores{[this](const std::string&) { return db; },
                                                  [this](const std::string&) { return redis; }},
                                 NewProvinceImportHandler(user), importer::JobScope{});
  }
  static domain::User Staff(const char* id = kAlphaStaff, const char* merchant = kAlpha) {
    domain::User user;
    user.id = id;
    user.merchant_id = merchant;
    return user;
  }
  // Has a role but no merchant_id, which is what makes the rows of this user shared ones, stored
  // with a NULL merchant.
  static domain::User Admin() {
    domain::User admin;
    admin.id = kAdmin;
    domain::UsersRole role;
    role.role_key = "SPM";
    admin.users_role_relation = role;
    return admin;
  }
  // The condition goes into the statement as raw SQL and nothing else narrows it, so rows of other
  // merchants count too unless it excludes them.
  int64_t Count(const std::string& where) {
    return std::stoll(support::Query(db_name, "SELECT count(*) FROM province WHERE " + where)[0][0]);
  }
  // The text is copied to the heap and its owner travels in the upload, so a caller may pass a
  // temporary string.
  static importer::Upload Bytes(const std::string& text) {
    auto held = std::make_shared<const std::string>(text);
    return {held, *held};
  }

  std::string db_name;
  std::shared_ptr<sql::Pool> db;
  std::shared_ptr<redis::Client> redis;
};

TEST_F(ProvinceRows, ValidationTexts) {
  ProvinceImportHandler handler(Staff());
  auto errors = [&](const csv::Record& row) { return handler.ValidateRow(row, 2).errors; };
  using Errors = std::vector<std::string>;
  // A row with no fields and a row with a blank field get different texts: the blank is trimmed
  // first and then fails as a missing name.
  EXPECT_EQ(errors({}), Errors{"row is empty"});
  EXPECT_EQ(errors({" "}), Errors{"name is required"});
  EXPECT_EQ(errors({"J"}), Errors{"name must be at least 2 characters"});
  // 256 is the first length refused, as the single "J" is one short of the minimum of 2.
  EXPECT_EQ(errors({std::string(256, 'x')}), Errors{"name must be at most 255 characters"});
  auto valid = handler.ValidateRow({"  Bali  ", "ignored"}, 2);
  ASSERT_TRUE(valid.record);
  EXPECT_TRUE(valid.errors.empty());
  EXPECT_EQ(handler.GetDataString(*valid.record), "Bali");
  EXPECT_EQ(valid.record->TableName(), "province");
}

TEST_F(ProvinceRows, ImportWritesTheUsersMerchantAndFindsDuplicatesInAnyCase) {
  // The header is row 1, so the data rows are 2 to 5. "J" fails validation, "jawa BARAT" matches a
  // stored name in another case, and both "Bali" rows are written: 2 imported, 2 skipped.
  auto result = Engine(Staff())->Process(Bytes("name\njawa BARAT\nBali\nJ\nBali\n"), kAlphaStaff, "p.csv");
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(result->Imported, 2) << "two equal rows of one batch are both written";
  EXPECT_EQ(result->Skipped, 2);
  ASSERT_EQ(result->Logs.size(), 4u);
  // Validation failures are logged ahead of the batch's outcomes, so the index in Logs does not
  // follow the row number: row 4 comes before rows 2 and 3.
  EXPECT_EQ(result->Logs[0].Message, "Row 4: name must be at least 2 characters");
  EXPECT_EQ(result->Logs[0].Data, "J");
  EXPECT_EQ(result->Logs[1].Message, "Row 2: 'jawa BARAT' already exists, skipped");
  EXPECT_EQ(result->Logs[2].Message, "Row 3: 'Bali' inserted successfully");
  const auto rows = support::Query(db_name,
                                   "SELECT merchant_id, created_by, updated_by, created_on = updated_on, "
                                   "created_on > now() - interval '1 hour' FROM province WHERE name = 'Bali'");
  ASSERT_EQ(rows.size(), 2u);
  // Merchant and both user columns come from the importing user, as the file carries only names.
  // Booleans arrive as the text "t".
  EXPECT_EQ(rows[0], (std::vector<std::string>{kAlpha, kAlphaStaff, kAlphaStaff, "t", "t"}));
}

TEST_F(ProvinceRows, OnlyTheSuperAdministratorWritesSharedRows) {
  auto result = Engine(Admin())->Process(Bytes("name\nBali\n"), kAdmin, "p.csv");
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(result->Imported, 1);
  EXPECT_EQ(support::Scalar(db_name, "SELECT merchant_id IS NULL FROM province WHERE name = 'Bali'"), "t");

  // This user has neither a merchant nor a role. The row passes validation and fails only at the
  // insert, so Process still succeeds and reports the refusal as a skipped row with an error.
  domain::User loose;
  loose.id = kAlphaStaff;
  auto refused = Engine(loose)->Process(Bytes("name\nLombok\n"), kAlphaStaff, "p.csv");
  ASSERT_TRUE(refused) << refused.message();
  EXPECT_EQ(refused->Imported, 0);
  EXPECT_EQ(refused->Skipped, 1);
  EXPECT_EQ(refused->Errors, std::vector<std::string>{"Row 2: 'Lombok' could not be inserted: Forbidden: only the "
                                                      "super-administrator creates shared rows, and this user has no "
                                                      "merchant"});
}

TEST_F(ProvinceRows, ConcurrentImportsOfTheSameNewNamesStoreEachOnce) {
  constexpr int kImports = 20;
  const struct {
    const char* name;
    domain::User user;
    std::string merchant_column;
  } importers[] = {{"staff", Staff(), "merchant_id = '" + std::string(kAlpha) + "'"},
                   {"admin", Admin(), "merchant_id IS NULL"}};
  for (const auto& who : importers) {
    SCOPED_TRACE(who.name);
    // The prefix differs per importer, so the second pass does not count the rows the first one
    // left in the same database.
    const std::string prefix = std::string("Concurrent ") + who.name;
    std::string file = "name\n";
    for (int i = 1; i <= 1200; ++i) file += prefix + " " + std::to_string(i) + "\n";
    // Sized before the threads start: each thread writes only its own slot, and the slots are read
    // after the joins, so no lock is needed.
    std::vector<Result<importer::ImportResult>> results(kImports, Err("not run"));
    std::vector<std::thread> threads;
    for (int i = 0; i < kImports; ++i) {
      // The index is captured by value because the loop goes on changing it; what is captured by
      // reference lives until the joins below.
      threads.emplace_back([&, i] { results[i] = Engine(who.user)->Process(Bytes(file), who.user.id, "p.csv"); });
    }
    for (std::thread& thread : threads) thread.join();
    int64_t imported = 0;
    for (const auto& result : results) {
      ASSERT_TRUE(result) << result.message();
      EXPECT_EQ(result->Imported + result->Skipped, 1200);
      imported += result->Imported;
    }
    // 20 imports offer 24000 rows in total, yet the imported counts must add up to 1200: each name
    // is won by one import and skipped by the other 19.
    EXPECT_EQ(imported, 1200);
    const std::string mine = "name LIKE '" + prefix + " %'";
    EXPECT_EQ(Count(mine), 1200);
    EXPECT_EQ(Count(mine + " AND " + who.merchant_column), 1200);
  }
}

// While one batch holds its lock (and has written a row it has not
// committed), an import whose duplicate test could see that row, or whose row
// that batch's test could see, waits for it; one of another merchant does not.
TEST_F(ProvinceRows, BatchesWaitForTheBatchesWhoseRowsTheirTestsCouldSee) {
  const std::optional<std::string> shared;
  // Waiting and finding a duplicate are separate outcomes. Staff see shared rows and their own
  // merchant's, so they wait and then skip the row (0). A shared import waits behind staff, whose
  // test could see its row, but does not take their row for a duplicate (1).
  const struct {
    const char* name;
    std::optional<std::string> holder;  // the merchant of the holding batch's rows
    domain::User importer;
    bool waits;
    int64_t imported;  // by the waiting import, once the holder committed
  } cases[] = {
      {"staff behind shared rows", shared, Staff(), true, 0},
      {"shared rows behind staff", kAlpha, Admin(), true, 1},
      {"staff behind their own merchant", kAlpha, Staff(), true, 0},
      {"staff beside another merchant", kAlpha, Staff(kBetaStaff, kBeta), false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A name of its own per case keeps rows committed by earlier cases from counting as
    // duplicates.
    const std::string name = std::string("Held ") + c.name;
    auto holder = db->Begin();
    ASSERT_TRUE(holder) << holder.message();
    ASSERT_TRUE(LockImportBatch(**holder, "province", c.holder));
    ASSERT_TRUE((*holder)->Exec("INSERT INTO province (name, merchant_id) VALUES (?, ?)", {name, c.holder}));

    Result<importer::ImportResult> result = Err("not run");
    // Runs on a thread of its own because it may block until this thread commits the holder.
    std::thread import([&] { result = Engine(c.importer)->Process(Bytes("name\n" + name + "\n"), c.importer.id, "p.csv"); });
    if (c.waits) {
      bool waiting = false;
      // Polls for up to 600 times 50 ms, about 30 seconds. pg_locks covers the whole server, hence
      // the filter on the current database.
      for (int i = 0; i < 600 && !waiting; ++i) {
        waiting = support::Query(db_name,
                                 "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted AND "
                                 "database = (SELECT oid FROM pg_database WHERE datname = current_database())")[0][0] !=
                  "0";
        if (!waiting) std::this_thread::sleep_for(50ms);
      }
      // A non-fatal check on purpose: the commit and the join must still run, since destroying a
      // thread that was not joined ends the process.
      EXPECT_TRUE(waiting) << "the import never waited for the lock";
      EXPECT_TRUE((*holder)->Commit());
      import.join();
    } else {
      import.join();
      // Committing only after the join shows that the import finished while the lock was still
      // held.
      EXPECT_TRUE((*holder)->Commit());
    }
    ASSERT_TRUE(result) << result.message();
    EXPECT_EQ(result->Imported, c.imported);
    EXPECT_EQ(result->Imported + result->Skipped, 1);
  }
}

TEST_F(ProvinceRows, TemplateByteForByte) {
  EXPECT_EQ(Engine(Staff())->GetTemplate(), "name\nDKI Jakarta\nJawa Barat\nJawa Tengah\nJawa Timur\n");
}

}  // namespace
}  // namespace importers
