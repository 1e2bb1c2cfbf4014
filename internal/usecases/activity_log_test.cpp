/*
 * Records changes through the use case into a real PostgreSQL database and checks the rows that
 * end up in activity_log, together with the lines sent to a recording logger. The database is
 * created once and shared by the whole suite, so each test logs under record ids of its own and
 * can expect exactly one entry for them. The foreign-key rules and the logger belong to the
 * fixture; a test that alters either must do so before it builds the use case that should see the
 * change.
 */
#include "internal/usecases/activity_log.h"

#include <gtest/gtest.h>

#include <optional>

#include "internal/domain/activity_log.h"
#include "internal/domain/province.h"
#include "internal/logger/recording_logger.h"
#include "internal/usecases/activity_log_test_env.h"
#include "internal/usecases/cascade.h"

namespace usecases {
namespace {

using activity_log_test::MasterOnly;
using support::Id;

domain::User Budi() {
  domain::User user;
  user.id = Id("USER");
  user.nick_name = "budi";
  user.email = "budi@example.com";
  return user;
}

// Sets only the id and the name. Some tests also pass such a row off as a city or a district,
// which works because the log takes the table name as a separate argument and stores whatever JSON
// it is given.
domain::Province Province(const std::string& id, const std::string& name) {
  domain::Province row;
  row.id = id;
  row.name = name;
  return row;
}

class ActivityLogTest : public activity_log_test::DatabaseSuite {
 protected:
  // Hides the base suite's version, so that the area hierarchy is loaded when the database is
  // created.
  static void SetUpTestSuite() { Start(activity_log_test::AreaTree()); }

  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip in the base SetUp only leaves that function. Without this check the next line would
    // dereference db_, which stays empty when there are no servers.
    if (IsSkipped()) return;
    auto read = database::ReadCascadeRules(*db_->pool);
    ASSERT_TRUE(read) << read.message();
    rules_ = std::move(*read);
  }

  // A helper over `master` whose registry holds the rules of `rules_`.
  helpers::HelperPtr HelperOn(std::shared_ptr<sql::Pool> master) {
    // The rules are copied at this call, so a later change to rules_ does not reach a helper that
    // already exists. The logger is shared, which lets a test read log_ after the use case has
    // written to it.
    return helpers::NewHelper(nullptr, MasterOnly(std::move(master), rules_), log_, nullptr);
  }
  std::unique_ptr<ActivityLogUsecaseInterface> Usecase(domain::User user = Budi()) {
    return NewActivityLogUsecase(HelperOn(db_->pool), std::move(user));
  }

  // The entries recorded for `record_id`.
  std::vector<domain::ActivityLog> Entries(const std::string& record_id) {
    auto rows = db_->pool->Table("activity_log").Where("record_id = ?", record_id).Order("id").Rows();
    if (!rows) ADD_FAILURE() << rows.message();
    std::vector<domain::ActivityLog> out;
    for (const sql::Row& row : rows.value()) {
      auto entry = domain::ActivityLog::FromRow(row);
      if (!entry) ADD_FAILURE() << entry.message();
      out.push_back(entry.value());
    }
    return out;
  }

  // A stored document; jsonb keeps no member order, so it compares as a map.
  static json::Map Parsed(const std::optional<sql::JsonText>& text) {
    return text ? json::Map::parse(text->text) : json::Map();
  }

  // Each test gets a new fixture and therefore starts with no recorded lines.
  std::shared_ptr<logger::RecordingLogger> log_ = std::make_shared<logger::RecordingLogger>();
  // Read from the live schema in SetUp; tests empty or replace it to steer what a delete captures.
  database::CascadeRules rules_;
};

TEST_F(ActivityLogTest, CreateRecordsTheNewRowOnly) {
  const domain::Province created = Province(Id("CREATED"), "Bali");
  Usecase()->LogCreate("province", Record(created), Id("MERCHANT"));

  auto entries = Entries(created.id);
  ASSERT_EQ(entries.size(), 1u);
  const domain::ActivityLog& entry = entries[0];
  EXPECT_EQ(entry.id.size(), 26u);
  EXPECT_EQ(entry.TargetTable, "province");
  EXPECT_EQ(entry.action, "CREATE");
  EXPECT_FALSE(entry.old_data);
  EXPECT_EQ(Parsed(entry.new_data), json::Map(created.ToJSON()));
  EXPECT_FALSE(entry.cascade_data);
  EXPECT_EQ(entry.user_id, Id("USER"));
  EXPECT_EQ(entry.user_name, "budi");
  EXPECT_EQ(entry.merchant_id, Id("MERCHANT"));
  EXPECT_TRUE(entry.created_on);
}

TEST_F(ActivityLogTest, UpdateRecordsBothRowsUnderTheOldRowsId) {
  const domain::Province before = Province(Id("UPDATED"), "Bali");
  const domain::Province after = Province(Id("UPDATED"), "Bali Baru");
  Usecase()->LogUpdate("province", Record(before), Record(after), std::nullopt);

  auto entries = Entries(before.id);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].action, "UPDATE");
  EXPECT_EQ(Parsed(entries[0].old_data), json::Map(before.ToJSON()));
  EXPECT_EQ(Parsed(entries[0].new_data), json::Map(after.ToJSON()));
  EXPECT_FALSE(entries[0].cascade_data);
  EXPECT_FALSE(entries[0].merchant_id);
}

// The row is never inserted into province: LogDelete does not look for it and only searches for
// rows that refer to its id.
TEST_F(ActivityLogTest, DeleteOfARowNothingReferencesRecordsAnEmptyCascade) {
  const domain::Province deleted = Province(Id("LONELY"), "Maluku");
  Usecase()->LogDelete("province", deleted.id, Record(deleted), Id("MERCHANT"));

  auto entries = Entries(deleted.id);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].action, "DELETE");
  EXPECT_EQ(Parsed(entries[0].old_data), json::Map(deleted.ToJSON()));
  EXPECT_FALSE(entries[0].new_data);
  // An empty list is stored as the text "[]", not as NULL; toJSON gives NULL for a null value, and
  // a list without elements is not one.
  ASSERT_TRUE(entries[0].cascade_data);
  EXPECT_EQ(entries[0].cascade_data->text, "[]");
  // A failed capture also stores "[]", so the silent log is what shows that this one succeeded.
  EXPECT_TRUE(log_->Records().empty());
}

TEST_F(ActivityLogTest, DeleteRecordsTheCapturedDependents) {
  const domain::Province deleted = Province(activity_log_test::kProvince, "Jawa Barat");
  Usecase()->LogDelete("province", deleted.id, Record(deleted), std::nullopt);

  auto entries = Entries(deleted.id);
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_TRUE(entries[0].cascade_data);
  auto stored = CascadeGroupsFromJSON(json::Value::parse(entries[0].cascade_data->text));
  ASSERT_TRUE(stored) << stored.message();

  auto tx = db_->pool->Begin();
  ASSERT_TRUE(tx) << tx.message();
  // LogDelete records the delete without performing it, so the hierarchy is still in place and a
  // second capture can serve as the expected value.
  EXPECT_EQ(*stored, CaptureCascade(**tx, rules_, "province", deleted.id));
  // AreaTree puts six rows below the province (C, D, S, Z and the two tariffs), so 12 counts
  // groups and not distinct rows.
  EXPECT_EQ(stored->size(), 12u) << "both tariffs of the province, each through its own column";
}

TEST_F(ActivityLogTest, DeleteWithoutRulesStillRecordsAnEmptyCascade) {
  // The city does have dependents in AreaTree; the empty capture asserted below is due to the
  // missing rules alone.
  rules_.clear();
  const std::string id = activity_log_test::kCity;
  Usecase()->LogDelete("city", id, Record(Province(id, "Bandung")), std::nullopt);

  auto entries = Entries(id);
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_TRUE(entries[0].cascade_data);
  EXPECT_EQ(entries[0].cascade_data->text, "[]");
}

TEST_F(ActivityLogTest, FailedCaptureIsLoggedAndRecordsAnEmptyCascade) {
  // The rule names a table that does not exist, so the capture's query fails. The callback in
  // Capture returns success regardless, which means the error has to surface through the
  // transaction's own status.
  rules_ = {{"district", {CascadeRule{"no_such_table", "district_id", "CASCADE"}}}};
  const std::string id = activity_log_test::kDistrict;
  Usecase()->LogDelete("district", id, Record(Province(id, "Coblong")), std::nullopt);

  auto entries = Entries(id);
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_TRUE(entries[0].cascade_data);
  EXPECT_EQ(entries[0].cascade_data->text, "[]");

  auto lines = log_->Records();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, logger::Level::Error);
  EXPECT_EQ(lines[0].message, "failed to capture cascade");
  ASSERT_EQ(lines[0].fields.size(), 1u);
  EXPECT_EQ(lines[0].fields[0].key, "error");
  // Only the presence of a text is checked, since its wording comes from below the use case.
  EXPECT_FALSE(std::get<std::string>(lines[0].fields[0].value).empty());
}

// An empty nick name is passed over but an empty e-mail is not: EMPTYNICK yields the e-mail,
// EMPTYEMAIL yields "", and only NEITHER falls back to the user id.
TEST_F(ActivityLogTest, RecordsTheDisplayNameOfTheActingUser) {
  struct Case {
    const char* tag;
    std::optional<std::string> nick_name;
    std::optional<std::string> email;
    std::string expected;
  } cases[] = {
      {"NICK", "budi", "budi@example.com", "budi"},
      {"EMPTYNICK", "", "budi@example.com", "budi@example.com"},
      {"NONICK", std::nullopt, "budi@example.com", "budi@example.com"},
      {"EMPTYEMAIL", std::nullopt, "", ""},
      {"NEITHER", std::nullopt, std::nullopt, Id("USER")},
  };
  for (const Case& c : cases) {
    domain::User user = Budi();
    user.nick_name = c.nick_name;
    user.email = c.email;
    // The tag gives each case its own record id, as all cases write to the same table.
    const domain::Province row = Province(Id(c.tag), "x");
    Usecase(user)->LogCreate("province", Record(row), std::nullopt);

    auto entries = Entries(row.id);
    ASSERT_EQ(entries.size(), 1u) << c.tag;
    EXPECT_EQ(entries[0].user_name, c.expected) << c.tag;
  }
}

// An entry that cannot be written does not fail the change; it is logged
// with what it would have recorded.
TEST_F(ActivityLogTest, EntriesThatCannotBeWrittenAreLoggedWithTheirRecord) {
  // A second pool on the same database is closed, so writes through it fail while db_->pool stays
  // usable for reading the entries back.
  auto closed = sql::Pool::Open(support::ConnInfo(db_->name));
  ASSERT_TRUE(closed) << closed.message();
  (*closed)->Close();
  const struct {
    const char* tag;
    std::shared_ptr<sql::Pool> master;
    std::string error;
  } cases[] = {
      {"NOMASTER", nullptr, "database connection \"master\" is not available"},
      {"CLOSEDMASTER", *closed, "sql: database is closed"},
  };
  for (const auto& c : cases) {
    const domain::Province row = Province(Id(c.tag), "x");
    auto usecase = NewActivityLogUsecase(HelperOn(c.master), Budi());
    usecase->LogCreate("province", Record(row), std::nullopt);
    usecase->LogUpdate("province", Record(row), Record(row), std::nullopt);
    usecase->LogDelete("province", row.id, Record(row), std::nullopt);
    EXPECT_TRUE(Entries(row.id).empty()) << c.tag;

    std::vector<std::string> actions;
    for (const logger::Record& line : log_->Records()) {
      // With the closed pool LogDelete also logs "failed to capture cascade"; with no master it
      // attempts no capture. Skipping other messages lets both cases expect the same three
      // actions.
      if (line.message != "failed to record activity log entry") continue;
      ASSERT_EQ(line.fields.size(), 4u) << c.tag;
      EXPECT_EQ(std::get<std::string>(line.fields[0].value), "province") << c.tag;
      EXPECT_EQ(std::get<std::string>(line.fields[1].value), row.id) << c.tag;
      actions.push_back(std::get<std::string>(line.fields[2].value));
      EXPECT_EQ(line.fields[3].key, "error") << c.tag;
      EXPECT_EQ(std::get<std::string>(line.fields[3].value), c.error) << c.tag;
    }
    EXPECT_EQ(actions, (std::vector<std::string>{"CREATE", "UPDATE", "DELETE"})) << c.tag;
    // The next case builds its helper from log_, so a new logger keeps this case's lines out of
    // its count.
    log_ = std::make_shared<logger::RecordingLogger>();
  }
}

// The undo stands when its "REVERT" entry is refused; the lost entry is logged.
TEST_F(ActivityLogTest, RevertWhoseEntryIsRefusedStandsAndLogsTheEntry) {
  const domain::Province created = Province(Id("REVERTLOST"), "Bali");
  // The revert needs a real row to delete, because LogCreate writes only the log entry.
  db_->Exec("INSERT INTO province (id, name) VALUES ('" + created.id + "', 'Bali')");
  Usecase()->LogCreate("province", Record(created), std::nullopt);
  auto entries = Entries(created.id);
  ASSERT_EQ(entries.size(), 1u);
  // The condition matches REVERT entries of this one record, so the trigger can refuse nothing but
  // the entry that follows the undo.
  db_->Exec(R"(
CREATE FUNCTION refuse_revert_entry() RETURNS trigger AS $$
BEGIN RAISE EXCEPTION 'revert entries refused'; END $$ LANGUAGE plpgsql;
CREATE TRIGGER refuse_revert_entry BEFORE INSERT ON activity_log FOR EACH ROW
  WHEN (NEW.action = 'REVERT' AND NEW.record_id = ')" + created.id + R"(') EXECUTE FUNCTION refuse_revert_entry();)");

  Status reverted = Usecase()->Revert(entries[0].id);
  // Dropped before the first assertion on the result, because a failing ASSERT leaves the test at
  // once and the trigger would stay in the shared database.
  db_->Exec("DROP TRIGGER refuse_revert_entry ON activity_log; DROP FUNCTION refuse_revert_entry()");
  ASSERT_TRUE(reverted) << reverted.message();
  auto left = db_->pool->Table("province").Where("id = ?", created.id).Count();
  ASSERT_TRUE(left) << left.message();
  EXPECT_EQ(*left, 0) << "the undo stands";
  // The one entry left is the CREATE recorded above.
  EXPECT_EQ(Entries(created.id).size(), 1u) << "no REVERT entry";

  auto lines = log_->Records();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, logger::Level::Error);
  EXPECT_EQ(lines[0].message, "failed to record activity log entry");
  ASSERT_EQ(lines[0].fields.size(), 4u);
  EXPECT_EQ(std::get<std::string>(lines[0].fields[0].value), "province");
  EXPECT_EQ(std::get<std::string>(lines[0].fields[1].value), created.id);
  EXPECT_EQ(std::get<std::string>(lines[0].fields[2].value), "REVERT");
  // Searched for as a part of the text, since the database's message may be wrapped in more
  // detail.
  EXPECT_NE(std::get<std::string>(lines[0].fields[3].value).find("revert entries refused"), std::string::npos);
}

}  // namespace
}  // namespace usecases
