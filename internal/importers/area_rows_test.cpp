// The city, district, subdistrict and postal-code rows through the engine,
// against the project's schema with a small area tree of two merchants.
#include <gtest/gtest.h>

#include <regex>

#include "internal/importers/city/city.h"
#include "internal/importers/district/district.h"
#include "internal/importers/postal_code/postal_code.h"
#include "internal/importers/subdistrict/subdistrict.h"
#include "pkg/importer/importer.h"
#include "pkg/redis/test_server.h"
#include "tests/support/test_env.h"

namespace importers {
namespace {

using Errors = std::vector<std::string>;

constexpr const char* kUser = "01J0TEST030000000000000001";
constexpr const char* kMerchant = "01J0TEST020000000000000001";

// Every name reaches the same pool.
class OnePool : public database::DatabaseInterface {
 public:
  explicit OnePool(std::shared_ptr<sql::Pool> pool) : pool_(std::move(pool)) {}
  void Close() override {}
  void Connect() override {}
  std::shared_ptr<sql::Pool> Get(const std::string&) override { return pool_; }
  void RegisterCallback() override {}
  std::shared_ptr<const database::CascadeRules> GetCascadeRules() override {
    return std::make_shared<const database::CascadeRules>();
  }

 private:
  std::shared_ptr<sql::Pool> pool_;
};

class AreaRows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!support::HaveServers()) return;
    db_name_ = new std::string(support::FreshDatabase("area_rows"));
    // The importer's own Jawa Barat holds Bandung; the shared Jawa Tengah holds
    // another Bandung; Jawa Timur is another merchant's and out of reach.
    support::Exec(*db_name_,
                  "INSERT INTO merchant (id, name) VALUES ('OTHER', 'Other'), ('" + std::string(kMerchant) +
                      "', 'Mine');"
                  "INSERT INTO users (id, nick_name) VALUES ('" + std::string(kUser) + "', 'Importer');"
                  "INSERT INTO province (id, name, merchant_id) VALUES "
                  "('P1', 'Jawa Barat', '" + std::string(kMerchant) + "'), ('P2', 'Jawa Tengah', NULL), "
                  "('P3', 'Jawa Timur', 'OTHER'), ('P9', 'JAWA BARAT', NULL);"
                  "INSERT INTO city (id, name, province_id) VALUES ('C1', 'Bandung', 'P1'), ('C2', 'Bandung', 'P2'),"
                  " ('C3', 'Garut', 'P1');"
                  "INSERT INTO district (id, name, province_id, city_id) VALUES ('D1', 'Coblong', 'P1', 'C1');"
                  "INSERT INTO subdistrict (id, name, province_id, city_id, district_id) VALUES "
                  "('S1', 'Dago', 'P1', 'C1', 'D1');"
                  "INSERT INTO postal_code (id, postal_code, province_id, city_id, district_id, subdistrict_id) VALUES "
                  "('Z1', '40135', 'P1', 'C1', 'D1', 'S1')");
  }
  void SetUp() override {
    REQUIRE_TEST_SERVERS();
    auto pool = sql::Pool::Open(support::ConnInfo(*db_name_));
    ASSERT_TRUE(pool) << pool.message();
    db = *pool;
    helper = helpers::NewHelper(nullptr, std::make_shared<OnePool>(db), nullptr, nullptr);
    auto client = redis::Open(redis::testing::SharedServer());
    ASSERT_TRUE(client) << client.message();
    redis = *client;
    user.id = kUser;
    user.merchant_id = kMerchant;
  }
  Result<importer::ImportResult> Import(std::shared_ptr<importer::ImportHandler> handler, const std::string& csv) {
    auto held = std::make_shared<const std::string>(csv);
    return importer::NewImporter(importer::Stores{[this](const std::string&) { return db; },
                                                  [this](const std::string&) { return redis; }},
                                 std::move(handler), importer::JobScope{})
        ->Process(importer::Upload{held, *held}, kUser, "areas.csv");
  }
  static std::string One(const std::string& sql) { return support::Scalar(*db_name_, sql); }

  static inline std::string* db_name_ = nullptr;
  std::shared_ptr<sql::Pool> db;
  helpers::HelperPtr helper;
  std::shared_ptr<redis::Client> redis;
  domain::User user;
};

TEST_F(AreaRows, ValidationOrderAndTexts) {
  CityImportHandler city(user, helper);
  DistrictImportHandler district(user, helper);
  SubdistrictImportHandler subdistrict(user, helper);
  PostalCodeImportHandler postal(user, helper);
  const struct {
    const char* name;
    importer::ImportHandler& handler;
    csv::Record row;
    Errors errors;
  } cases[] = {
      {"city too short", city, {"Bogor"}, {"row must have at least 2 columns: name, province_name"}},
      {"city empty fields", city, {" ", ""}, {"name is required", "province_name is required"}},
      {"city short name", city, {"B", "Jawa Barat"}, {"name must be at least 2 characters"}},
      {"city unknown province", city, {"Bogor", "Banten"}, {"province 'Banten' not found"}},
      {"city province of another merchant", city, {"Malang", "Jawa Timur"}, {"province 'Jawa Timur' not found"}},
      {"district too short", district, {"a", "b"}, {"row must have 3 columns: name, city_name, province_name"}},
      {"district empty fields", district, {"", "", ""},
       {"name is required", "city_name is required", "province_name is required"}},
      {"district city in another province", district, {"Cimahi", "Garut", "Jawa Tengah"},
       {"city 'Garut' not found in province 'Jawa Tengah'"}},
      {"subdistrict too short", subdistrict, {"a", "b", "c"},
       {"row must have 4 columns: name, district_name, city_name, province_name"}},
      {"subdistrict empty fields", subdistrict, {"", "", "", ""},
       {"name is required", "district_name is required", "city_name is required", "province_name is required"}},
      {"subdistrict unknown district", subdistrict, {"Dago", "Lembang", "Bandung", "jawa barat"},
       {"district 'Lembang' not found in city 'Bandung'"}},
      {"postal code too short", postal, {"1", "2", "3", "4"},
       {"row must have 5 columns: postal_code, subdistrict_name, district_name, city_name, province_name"}},
      {"postal code empty fields", postal, {"", "", "", "", ""},
       {"postal_code is required", "subdistrict_name is required", "district_name is required",
        "city_name is required", "province_name is required"}},
      {"postal code too long", postal, {"12345678901", "Dago", "Coblong", "Bandung", "Jawa Barat"},
       {"postal_code must be at most 10 characters"}},
      {"postal code unknown subdistrict", postal, {"40135", "Lebak", "Coblong", "Bandung", "Jawa Barat"},
       {"subdistrict 'Lebak' not found in district 'Coblong'"}},
  };
  for (const auto& c : cases) {
    auto validated = c.handler.ValidateRow(c.row, 2);
    EXPECT_FALSE(validated.record) << c.name;
    EXPECT_EQ(validated.errors, c.errors) << c.name;
  }
}

TEST_F(AreaRows, CityImportFindsParentsWithinReachInAnyCase) {
  auto result = Import(NewCityImportHandler(user, helper),
                       "name,province_name,port\nCirebon, jawa barat ,\nTegal,Jawa Tengah,Tegal Port\n"
                       "BANDUNG,JAWA TENGAH,\n");
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(result->Imported, 2);
  EXPECT_EQ(result->Skipped, 1);
  ASSERT_EQ(result->Logs.size(), 3u);
  EXPECT_EQ(result->Logs[0].Message, "Row 2: 'Cirebon, jawa barat' inserted successfully");
  EXPECT_EQ(result->Logs[1].Message, "Row 3: 'Tegal, Jawa Tengah' inserted successfully")
      << "each entry names its own row's province";
  EXPECT_EQ(result->Logs[2].Message, "Row 4: 'BANDUNG, JAWA TENGAH' already exists, skipped");
  EXPECT_EQ(One("SELECT province_id || '|' || port || '|' || merchant_id || '|' || created_by FROM city WHERE "
                "name = 'Cirebon'"),
            std::string("P1|") + "|" + kMerchant + "|" + kUser)
      << "the first province by id, an empty port stored as empty text";
  EXPECT_EQ(One("SELECT port FROM city WHERE name = 'Tegal'"), "Tegal Port");
}

TEST_F(AreaRows, DistrictSubdistrictAndPostalCodeImports) {
  auto districts = Import(NewDistrictImportHandler(user, helper),
                          "name,city_name,province_name\nDago Atas,Bandung,Jawa Barat\ncoblong,bandung,JAWA barat\n");
  ASSERT_TRUE(districts) << districts.message();
  EXPECT_EQ(districts->Imported, 1);
  EXPECT_EQ(districts->Logs[1].Message, "Row 3: 'coblong, bandung, JAWA barat' already exists, skipped");
  EXPECT_EQ(One("SELECT city_id || province_id FROM district WHERE name = 'Dago Atas'"), "C1P1")
      << "the first province of that name by id, and the city within it";

  auto subdistricts = Import(NewSubdistrictImportHandler(user, helper),
                             "name,district_name,city_name,province_name\nCiumbuleuit,Coblong,Bandung,Jawa Barat\n");
  ASSERT_TRUE(subdistricts) << subdistricts.message();
  EXPECT_EQ(subdistricts->Imported, 1);
  EXPECT_EQ(One("SELECT district_id || city_id || province_id FROM subdistrict WHERE name = 'Ciumbuleuit'"),
            "D1C1P1");

  auto postal = Import(NewPostalCodeImportHandler(user, helper),
                       "postal_code,subdistrict_name,district_name,city_name,province_name\n"
                       "40135,dago,coblong,bandung,jawa barat\n");
  ASSERT_TRUE(postal) << postal.message();
  EXPECT_EQ(postal->Skipped, 1);
  EXPECT_EQ(postal->Logs[0].Message, "Row 2: '40135, dago, coblong, bandung, jawa barat' already exists, skipped");
}

TEST_F(AreaRows, PostalCodeRowsWriteTheTextTimeColumn) {
  auto result = Import(NewPostalCodeImportHandler(user, helper),
                       "postal_code,subdistrict_name,district_name,city_name,province_name\n"
                       "40136,Dago,Coblong,Bandung,Jawa Barat\n40135,DAGO,Coblong,Bandung,jawa barat\n");
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(result->Imported, 1);
  EXPECT_EQ(result->Skipped, 1);
  EXPECT_EQ(result->Logs[0].Data, "40136, Dago, Coblong, Bandung, Jawa Barat");
  const std::string updated_on = One("SELECT updated_on FROM postal_code WHERE postal_code = '40136'");
  EXPECT_TRUE(std::regex_match(updated_on, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d+)?[+-]\d\d:\d\d)")))
      << updated_on;
  EXPECT_EQ(One("SELECT to_char(created_on, 'YYYY-MM-DD HH24:MI:SS') = left(updated_on, 19) FROM postal_code "
                "WHERE postal_code = '40136'"),
            "t");
}

TEST_F(AreaRows, Templates) {
  const auto text = [](const importer::ImportHandler& h) { return csv::WriteCSV(h.GetTemplateHeaders(), h.GetTemplateRows()); };
  EXPECT_EQ(text(CityImportHandler(user, helper)),
            "name,province_name,port\nJakarta Pusat,DKI Jakarta,\nBandung,Jawa Barat,\nSurabaya,Jawa Timur,\n"
            "Semarang,Jawa Tengah,\n");
  EXPECT_EQ(text(DistrictImportHandler(user, helper)),
            "name,city_name,province_name\nKebayoran Baru,Jakarta Pusat,DKI Jakarta\nMenteng,Jakarta Pusat,DKI "
            "Jakarta\nBandung Wetan,Bandung,Jawa Barat\nCoblong,Bandung,Jawa Barat\n");
  EXPECT_EQ(text(SubdistrictImportHandler(user, helper)),
            "name,district_name,city_name,province_name\nKramat Pulo,Jakarta Pusat,Jakarta Pusat,DKI Jakarta\n"
            "Senen,Jakarta Pusat,Jakarta Pusat,DKI Jakarta\nCempaka Putih,Jakarta Pusat,Jakarta Pusat,DKI Jakarta\n"
            "Gambir,Jakarta Pusat,Jakarta Pusat,DKI Jakarta\n");
  EXPECT_EQ(text(PostalCodeImportHandler(user, helper)),
            "postal_code,subdistrict_name,district_name,city_name,province_name\n"
            "10430,Kramat Pulo,Jakarta Pusat,Jakarta Pusat,DKI Jakarta\n10430,Senen,Jakarta Pusat,Jakarta Pusat,DKI "
            "Jakarta\n10440,Cempaka Putih,Jakarta Pusat,Jakarta Pusat,DKI Jakarta\n"
            "10510,Gambir,Jakarta Pusat,Jakarta Pusat,DKI Jakarta\n");
}

}  // namespace
}  // namespace importers
