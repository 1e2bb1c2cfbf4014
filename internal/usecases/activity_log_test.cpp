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

domain::Province Province(const std::string& id, const std::string& name) {
  domain::Province row;
  row.id = id;
  row.name = name;
  return row;
}

class ActivityLogTest : public activity_log_test::DatabaseSuite {
 protected:
  static void SetUpTestSuite() { Start(activity_log_test::AreaTree()); }

  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(LoadCascadeRules(*db_->pool));
  }

  helpers::HelperPtr HelperOn(std::shared_ptr<sql::Pool> master) {
    return helpers::NewHelper(nullptr, std::make_shared<MasterOnly>(std::move(master)), log_, nullptr);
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

  std::shared_ptr<logger::RecordingLogger> log_ = std::make_shared<logger::RecordingLogger>();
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

TEST_F(ActivityLogTest, DeleteOfARowNothingReferencesRecordsAnEmptyCascade) {
  const domain::Province deleted = Province(Id("LONELY"), "Maluku");
  Usecase()->LogDelete("province", deleted.id, Record(deleted), Id("MERCHANT"));

  auto entries = Entries(deleted.id);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].action, "DELETE");
  EXPECT_EQ(Parsed(entries[0].old_data), json::Map(deleted.ToJSON()));
  EXPECT_FALSE(entries[0].new_data);
  ASSERT_TRUE(entries[0].cascade_data);
  EXPECT_EQ(entries[0].cascade_data->text, "[]");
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
  EXPECT_EQ(*stored, CaptureCascade(**tx, "province", deleted.id));
  EXPECT_EQ(stored->size(), 12u) << "both tariffs of the province, each through its own column";
}

TEST_F(ActivityLogTest, DeleteWithoutRulesStillRecordsAnEmptyCascade) {
  {
    std::unique_lock lock(CascadeMapMu);
    CascadeMap.clear();
  }
  const std::string id = activity_log_test::kCity;
  Usecase()->LogDelete("city", id, Record(Province(id, "Bandung")), std::nullopt);

  auto entries = Entries(id);
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_TRUE(entries[0].cascade_data);
  EXPECT_EQ(entries[0].cascade_data->text, "[]");
}

TEST_F(ActivityLogTest, FailedCaptureIsLoggedAndRecordsAnEmptyCascade) {
  {
    std::unique_lock lock(CascadeMapMu);
    CascadeMap = {{"district", {CascadeRule{"no_such_table", "district_id", "CASCADE"}}}};
  }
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
  EXPECT_FALSE(std::get<std::string>(lines[0].fields[0].value).empty());
}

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
    const domain::Province row = Province(Id(c.tag), "x");
    Usecase(user)->LogCreate("province", Record(row), std::nullopt);

    auto entries = Entries(row.id);
    ASSERT_EQ(entries.size(), 1u) << c.tag;
    EXPECT_EQ(entries[0].user_name, c.expected) << c.tag;
  }
}

TEST_F(ActivityLogTest, WithoutAMasterPoolNothingIsRecorded) {
  const domain::Province row = Province(Id("NOMASTER"), "x");
  auto usecase = NewActivityLogUsecase(HelperOn(nullptr), Budi());
  usecase->LogCreate("province", Record(row), std::nullopt);
  usecase->LogUpdate("province", Record(row), Record(row), std::nullopt);
  usecase->LogDelete("province", row.id, Record(row), std::nullopt);

  EXPECT_TRUE(Entries(row.id).empty());
}

TEST_F(ActivityLogTest, StartUpLogsWhetherTheRulesLoaded) {
  auto closed = sql::Pool::Open(support::ConnInfo(db_->name));
  ASSERT_TRUE(closed) << closed.message();
  (*closed)->Close();

  LoadCascadeRulesAtStartup(*HelperOn(db_->pool));
  LoadCascadeRulesAtStartup(*HelperOn(closed.value()));

  auto lines = log_->Records();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, logger::Level::Info);
  EXPECT_EQ(lines[0].message, "Cascade rules loaded from database");
  EXPECT_EQ(lines[1].level, logger::Level::Error);
  EXPECT_EQ(lines[1].message, "failed to load cascade rules");
  ASSERT_EQ(lines[1].fields.size(), 1u);
  EXPECT_EQ(lines[1].fields[0].key, "error");
  EXPECT_EQ(std::get<std::string>(lines[1].fields[0].value), "failed to query FK constraints: sql: database is closed");
}

}  // namespace
}  // namespace usecases
