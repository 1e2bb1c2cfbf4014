// The province rows through the engine, against the project's schema and seed.
#include "internal/importers/province/province.h"

#include <gtest/gtest.h>

#include "pkg/importer/importer.h"
#include "pkg/redis/test_server.h"
#include "tests/support/test_env.h"

namespace importers {
namespace {

constexpr const char* kAdmin = "01J0SEED030000000000000001";
constexpr const char* kAlphaStaff = "01J0SEED030000000000000002";
constexpr const char* kAlpha = "01J0SEED020000000000000001";

class ProvinceRows : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVERS();
    db_name = support::FreshDatabase("province_rows");
    support::Exec(db_name, support::ReadFile(support::Env("TEST_SEED")));
    auto pool = sql::Pool::Open(support::ConnInfo(db_name));
    ASSERT_TRUE(pool) << pool.message();
    db = *pool;
    auto client = redis::Open(redis::testing::SharedServer());
    ASSERT_TRUE(client) << client.message();
    redis = *client;
  }
  std::shared_ptr<importer::ImporterInterface> Engine(const domain::User& user) {
    return importer::NewImporter(importer::Stores{[this](const std::string&) { return db; },
                                                  [this](const std::string&) { return redis; }},
                                 NewProvinceImportHandler(user), importer::JobScope{});
  }
  static domain::User Staff() {
    domain::User user;
    user.id = kAlphaStaff;
    user.merchant_id = kAlpha;
    return user;
  }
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
  EXPECT_EQ(errors({}), Errors{"row is empty"});
  EXPECT_EQ(errors({" "}), Errors{"name is required"});
  EXPECT_EQ(errors({"J"}), Errors{"name must be at least 2 characters"});
  EXPECT_EQ(errors({std::string(256, 'x')}), Errors{"name must be at most 255 characters"});
  auto valid = handler.ValidateRow({"  Bali  ", "ignored"}, 2);
  ASSERT_TRUE(valid.record);
  EXPECT_TRUE(valid.errors.empty());
  EXPECT_EQ(handler.GetDataString(*valid.record), "Bali");
  EXPECT_EQ(valid.record->TableName(), "province");
}

TEST_F(ProvinceRows, ImportWritesTheUsersMerchantAndFindsDuplicatesInAnyCase) {
  auto result = Engine(Staff())->Process(Bytes("name\njawa BARAT\nBali\nJ\nBali\n"), kAlphaStaff, "p.csv");
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(result->Imported, 2) << "two equal rows of one batch are both written";
  EXPECT_EQ(result->Skipped, 2);
  ASSERT_EQ(result->Logs.size(), 4u);
  EXPECT_EQ(result->Logs[0].Message, "Row 2: 'jawa BARAT' already exists, skipped");
  EXPECT_EQ(result->Logs[1].Message, "Row 4: name must be at least 2 characters");
  EXPECT_EQ(result->Logs[1].Data, "J");
  EXPECT_EQ(result->Logs[2].Message, "Row 3: 'Bali' inserted successfully");
  const auto rows = support::Query(db_name,
                                   "SELECT merchant_id, created_by, updated_by, created_on = updated_on, "
                                   "created_on > now() - interval '1 hour' FROM province WHERE name = 'Bali'");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{kAlpha, kAlphaStaff, kAlphaStaff, "t", "t"}));
}

TEST_F(ProvinceRows, OnlyTheSuperAdministratorWritesSharedRows) {
  domain::User admin;
  admin.id = kAdmin;
  domain::UsersRole role;
  role.role_key = "SPM";
  admin.users_role_relation = role;
  auto result = Engine(admin)->Process(Bytes("name\nBali\n"), kAdmin, "p.csv");
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(result->Imported, 1);
  EXPECT_EQ(support::Scalar(db_name, "SELECT merchant_id IS NULL FROM province WHERE name = 'Bali'"), "t");

  domain::User loose;
  loose.id = kAlphaStaff;
  auto refused = Engine(loose)->Process(Bytes("name\nLombok\n"), kAlphaStaff, "p.csv");
  ASSERT_TRUE(refused) << refused.message();
  EXPECT_EQ(refused->Imported, 0);
  EXPECT_EQ(refused->Errors, std::vector<std::string>{"Batch insert error: Forbidden: only the super-administrator "
                                                      "creates shared rows, and this user has no merchant"});
}

TEST_F(ProvinceRows, TemplateByteForByte) {
  EXPECT_EQ(Engine(Staff())->GetTemplate(), "name\nDKI Jakarta\nJawa Barat\nJawa Tengah\nJawa Timur\n");
}

}  // namespace
}  // namespace importers
