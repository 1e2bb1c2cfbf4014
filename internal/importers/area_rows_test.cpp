// The city, district, subdistrict and postal-code rows through the engine,
// against the project's schema with a small area tree of two merchants.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <regex>

#include "internal/importers/city/city.h"
#include "internal/importers/district/district.h"
#include "internal/importers/postal_code/postal_code.h"
#include "internal/importers/subdistrict/subdistrict.h"
#include "pkg/importer/importer.h"
#include "pkg/redis/test_server.h"
#include "tests/support/fixed_stores.h"
#include "tests/support/test_env.h"

namespace importers {
namespace {

using Errors = std::vector<std::string>;

// The importing user and merchant: stored once for the suite, set on `user` before each test, and
// expected back in created_by and merchant_id of the imported rows.
constexpr const char* kUser = "01J0TEST030000000000000001";
constexpr const char* kMerchant = "01J0TEST020000000000000001";

// Every name reaches the same pool.
class AreaRows : public ::testing::Test {
 protected:
  // One database serves the whole suite, and what a test imports stays in it for the tests that
  // follow. Rows added here or in a test must therefore keep clear of the names and postal codes
  // that other tests count or expect to be new.
  static void SetUpTestSuite() {
    if (!support::HaveServers()) return;
    // P9 repeats the importer's Jawa Barat in capitals as a shared province, so a name matched in
    // any case finds two candidates and the tests can show that the lower id, P1, is taken. Z2
    // goes to the other merchant, which leaves 40148 free for the importer, while Z1 (40135) is
    // the stored duplicate that several tests run into.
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
                  "('Z1', '40135', 'P1', 'C1', 'D1', 'S1'), ('Z2', '40148', 'P1', 'C1', 'D1', 'S1');"
                  "UPDATE postal_code SET merchant_id = 'OTHER' WHERE id = 'Z2'");
  }
  void SetUp() override {
    // This stands before the first use of db_name_, which is still null when the suite's set-up
    // found no servers.
    REQUIRE_TEST_SERVERS();
    auto pool = sql::Pool::Open(support::ConnInfo(*db_name_));
    ASSERT_TRUE(pool) << pool.message();
    db = *pool;
    // Handlers read through `helper`, while the importer takes its pool from `db` in Import. A
    // test that replaces the pool has to replace both, or part of the work goes through the old
    // one.
    helper = helpers::NewHelper(nullptr, support::FixedDatabases::Everywhere(db), nullptr, nullptr);
    auto client = redis::Open(redis::testing::SharedServer());
    ASSERT_TRUE(client) << client.message();
    redis = *client;
    user.id = kUser;
    // The merchant decides which provinces a lookup may see and is written on the imported rows;
    // without it the rows would be shared ones.
    user.merchant_id = kMerchant;
  }
  // Runs a whole file through the engine as an upload by kUser. The text is copied into a shared
  // string, and the upload gets both that owner and the text, so the caller's string need not
  // outlive the call. The two store functions ignore the name they are asked for and give the
  // fixture's pool and client.
  Result<importer::ImportResult> Import(std::shared_ptr<importer::ImportHandler> handler, const std::string& csv) {
    auto held = std::make_shared<const std::string>(csv);
    return importer::NewImporter(importer::Stores{[this](const std::string&) { return db; },
                                                  [this](const std::string&) { return redis; }},
                                 std::move(handler), importer::JobScope{})
        ->Process(importer::Upload{held, *held}, kUser, "areas.csv");
  }
  // The single value a query gives, as text, read straight from the database and not through the
  // handlers under test.
  static std::string One(const std::string& sql) { return support::Scalar(*db_name_, sql); }

  static inline std::string* db_name_ = nullptr;
  std::shared_ptr<sql::Pool> db;
  helpers::HelperPtr helper;
  std::shared_ptr<redis::Client> redis;
  domain::User user;
};

// Calls ValidateRow directly, without LookAhead or an import around it, so nothing is written. The
// cases show the stages: a wrong column count is reported alone, empty fields are reported
// together and without any "not found" text, and a missing parent is named with the level above
// it. A field of one blank counts as empty. Another merchant's province gives the same text as one
// that does not exist.
TEST_F(AreaRows, ValidationOrderAndTexts) {
  CityImportHandler city(user, helper);
  DistrictImportHandler district(user, helper);
  SubdistrictImportHandler subdistrict(user, helper);
  PostalCodeImportHandler postal(user, helper);
  // The handlers are held by reference, so the four above must live as long as this table. A city
  // needs only two columns because its port may be left out; the other kinds name their full
  // column count.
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
    // 2 is the number of a file's first data row, the header being row 1. The texts compared here
    // lack the "Row 2: " prefix that they carry in an import's reply.
    auto validated = c.handler.ValidateRow(c.row, 2);
    // A refused row gives no record, so there is nothing that could be written for it.
    EXPECT_FALSE(validated.record) << c.name;
    EXPECT_EQ(validated.errors, c.errors) << c.name;
  }
}

TEST_F(AreaRows, CityImportFindsParentsWithinReachInAnyCase) {
  // Three data rows, numbered 2 to 4. " jawa barat " is trimmed and matches both P1 and P9; Tegal
  // goes under the shared Jawa Tengah; BANDUNG in JAWA TENGAH is the stored C2 in another case and
  // is skipped. The messages quote the names in the file's own case.
  auto result = Import(NewCityImportHandler(user, helper),
                       "name,province_name,port\nCirebon, jawa barat ,\nTegal,Jawa Tengah,Tegal Port\n"
                       "BANDUNG,JAWA TENGAH,\n");
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(result->Imported, 2);
  EXPECT_EQ(result->Skipped, 1);
  // Stops the test before the entries are indexed, since reading past a shorter log would be
  // undefined.
  ASSERT_EQ(result->Logs.size(), 3u);
  EXPECT_EQ(result->Logs[0].Message, "Row 2: 'Cirebon, jawa barat' inserted successfully");
  EXPECT_EQ(result->Logs[1].Message, "Row 3: 'Tegal, Jawa Tengah' inserted successfully")
      << "each entry names its own row's province";
  EXPECT_EQ(result->Logs[2].Message, "Row 4: 'BANDUNG, JAWA TENGAH' already exists, skipped");
  // In SQL, joining with || gives NULL as soon as one part is NULL. The two bars in a row in the
  // expected text therefore prove that the port was stored as empty text and not as NULL.
  EXPECT_EQ(One("SELECT province_id || '|' || port || '|' || merchant_id || '|' || created_by FROM city WHERE "
                "name = 'Cirebon'"),
            std::string("P1|") + "|" + kMerchant + "|" + kUser)
      << "the first province by id, an empty port stored as empty text";
  EXPECT_EQ(One("SELECT port FROM city WHERE name = 'Tegal'"), "Tegal Port");
}

TEST_F(AreaRows, DistrictSubdistrictAndPostalCodeImports) {
  // Bandung exists in two provinces, and the province column decides: Jawa Barat gives P1 and so
  // C1, not C2. The second row is the stored Coblong (D1) in other capitals, so it counts as a
  // duplicate.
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
  // The row stores the ids of all its ancestors, not only of its district, so the three are
  // checked together: D1, C1 and P1.
  EXPECT_EQ(One("SELECT district_id || city_id || province_id FROM subdistrict WHERE name = 'Ciumbuleuit'"),
            "D1C1P1");

  // The code and the four parent names together match the stored Z1, although the file writes the
  // parents in lower case.
  auto postal = Import(NewPostalCodeImportHandler(user, helper),
                       "postal_code,subdistrict_name,district_name,city_name,province_name\n"
                       "40135,dago,coblong,bandung,jawa barat\n");
  ASSERT_TRUE(postal) << postal.message();
  EXPECT_EQ(postal->Skipped, 1);
  EXPECT_EQ(postal->Logs[0].Message, "Row 2: '40135, dago, coblong, bandung, jawa barat' already exists, skipped");
}

TEST_F(AreaRows, PostalCodeRowsWriteTheTextTimeColumn) {
  // 40136 is new and gets written; 40135 with DAGO in capitals is Z1 again and is skipped. Only
  // the first row has times to look at below.
  auto result = Import(NewPostalCodeImportHandler(user, helper),
                       "postal_code,subdistrict_name,district_name,city_name,province_name\n"
                       "40136,Dago,Coblong,Bandung,Jawa Barat\n40135,DAGO,Coblong,Bandung,jawa barat\n");
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(result->Imported, 1);
  EXPECT_EQ(result->Skipped, 1);
  EXPECT_EQ(result->Logs[0].Data, "40136, Dago, Coblong, Bandung, Jawa Barat");
  const std::string updated_on = One("SELECT updated_on FROM postal_code WHERE postal_code = '40136'");
  // The column holds text, so its form has to be checked: date, blank, time, a fraction of a
  // second that may be absent, and an offset with a colon.
  EXPECT_TRUE(std::regex_match(updated_on, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d+)?[+-]\d\d:\d\d)")))
      << updated_on;
  // The first 19 characters are the date (10), a blank and the time (8), without fraction and
  // offset. They must equal created_on to the second, which ties the text column to the real time
  // column; "t" is how the database writes true.
  EXPECT_EQ(One("SELECT to_char(created_on, 'YYYY-MM-DD HH24:MI:SS') = left(updated_on, 19) FROM postal_code "
                "WHERE postal_code = '40136'"),
            "t");
}

// A whole reply, line by line: the counts, every log entry and error text in
// order, then the rows stored with the importing merchant (`stored`: a query
// giving one text per row).
std::vector<std::string> ReplyLines(const importer::ImportResult& result, const std::vector<std::vector<std::string>>& stored) {
  // Flattening the reply to lines lets one comparison cover the counts, the texts, their order and
  // any entry too many or too few.
  std::vector<std::string> lines{"total " + std::to_string(result.TotalRows) + ", imported " +
                                 std::to_string(result.Imported) + ", skipped " + std::to_string(result.Skipped)};
  for (const importer::ImportLog& entry : result.Logs) {
    lines.push_back(std::to_string(entry.Row) + "|" + entry.Status + "|" + entry.Data + "|" + entry.Message);
  }
  for (const std::string& error : result.Errors) lines.push_back("error: " + error);
  // Only the first column is read, so the query has to join its columns into one.
  for (const auto& row : stored) lines.push_back("stored: " + row[0]);
  return lines;
}

// A postal-code file of two batches and a city file whose batch the database
// refuses (and so is written row by row) give, entry for entry, the replies
// and rows below: duplicates of stored rows (in any case) are skipped, equal
// rows waiting in one batch are both written while a row equal to one of an
// earlier batch is skipped, a stored row of another merchant is no
// duplicate, and bad rows, unknown parents and parents out of the merchant's
// reach are refused alone.
TEST_F(AreaRows, RepliesAndStoredRowsOfMixedFiles) {
  // A batch fills with valid records, duplicates included. Of rows 2 to 12 five are valid (2, 3,
  // 4, 5 and 12), and 5 + 495 = 500. Adding or removing a valid row above the filler means
  // changing this number, or the batch boundary moves and the later duplicates are judged
  // differently.
  constexpr int kFiller = 495;  // rows that complete the first batch of 500
  std::string postal =
      "postal_code,subdistrict_name,district_name,city_name,province_name\n"
      "40140,Dago,Coblong,Bandung,Jawa Barat\n"
      "40135,DAGO,coblong,BANDUNG,jawa barat\n"
      "40141,Dago,Coblong,Bandung,Jawa Barat\n"
      "40141,dago,Coblong,Bandung,Jawa Barat\n"
      ",,,,\n"
      "12345678901,Dago,Coblong,Bandung,Jawa Barat\n"
      "40142,Lebak,Coblong,Bandung,Jawa Barat\n"
      "40143,Dago,Coblong,Bandung,Jawa Timur\n"
      "40144,Dago,Coblong,Garut,Jawa Barat\n"
      "40145,Dago\n"
      "40148,Dago,Coblong,Bandung,JAWA BARAT\n";
  for (int i = 0; i < kFiller; ++i) postal += std::to_string(50000 + i) + ",Dago,Coblong,Bandung,Jawa Barat\n";
  // These rows fall into the second batch. 40140 was written by the first one, so it is found
  // stored and skipped; the two 40147 rows wait side by side, neither is stored yet when they are
  // tested, and both are written.
  postal +=
      "40140,dago,COBLONG,Bandung,Jawa Barat\n"
      "40147,Dago,Coblong,Bandung,Jawa Barat\n"
      "40147,DAGO,Coblong,Bandung,Jawa Barat\n";
  auto postal_reply = Import(NewPostalCodeImportHandler(user, helper), postal);
  ASSERT_TRUE(postal_reply) << postal_reply.message();
  // The merchant condition leaves out Z2, the other merchant's 40148, and the pattern leaves out
  // the filler and the codes of other tests.
  const auto postal_rows = support::Query(
      *db_name_, "SELECT concat_ws('|', postal_code, province_id::text, city_id::text, district_id::text, "
                 "subdistrict_id::text, merchant_id, created_by) FROM postal_code WHERE merchant_id = '" + std::string(kMerchant) +
                     "' AND postal_code LIKE '4014%' ORDER BY 1");
  // The total is 11 + 495 + 3 = 509 rows. Imported are rows 2, 4, 5 and 12, the filler and two of
  // the last three: 4 + 495 + 2 = 501. Skipped counts rows, not messages: two duplicates and the
  // six refused rows 6 to 11, though row 6 alone has five errors. The refusals come first in the
  // log because they are entered during validation, before the batch is written. Row 11 is refused
  // by the CSV reader itself, hence its different text.
  std::vector<std::string> expected{
      "total 509, imported 501, skipped 8",
      "6|error|,,,,|Row 6: postal_code is required",
      "6|error|,,,,|Row 6: subdistrict_name is required",
      "6|error|,,,,|Row 6: district_name is required",
      "6|error|,,,,|Row 6: city_name is required",
      "6|error|,,,,|Row 6: province_name is required",
      "7|error|12345678901,Dago,Coblong,Bandung,Jawa Barat|Row 7: postal_code must be at most 10 characters",
      "8|error|40142,Lebak,Coblong,Bandung,Jawa Barat|Row 8: subdistrict 'Lebak' not found in district 'Coblong'",
      "9|error|40143,Dago,Coblong,Bandung,Jawa Timur|Row 9: province 'Jawa Timur' not found",
      "10|error|40144,Dago,Coblong,Garut,Jawa Barat|Row 10: district 'Coblong' not found in city 'Garut'",
      "11|error|40145,Dago|Row 11: record on line 11: wrong number of fields",
  };
  // An inserted row shows its names joined with a comma and a blank, whereas the refused rows
  // above show the file's fields joined with a bare comma.
  const auto inserted = [&expected](int row, const std::string& data) {
    expected.push_back(std::to_string(row) + "|inserted|" + data + "|Row " + std::to_string(row) + ": '" + data +
                       "' inserted successfully");
  };
  inserted(2, "40140, Dago, Coblong, Bandung, Jawa Barat");
  expected.push_back("3|skipped|40135, DAGO, coblong, BANDUNG, jawa barat|Row 3: '40135, DAGO, coblong, BANDUNG, jawa "
                     "barat' already exists, skipped");
  inserted(4, "40141, Dago, Coblong, Bandung, Jawa Barat");
  inserted(5, "40141, dago, Coblong, Bandung, Jawa Barat");
  inserted(12, "40148, Dago, Coblong, Bandung, JAWA BARAT");
  for (int i = 0; i < kFiller; ++i) inserted(13 + i, std::to_string(50000 + i) + ", Dago, Coblong, Bandung, Jawa Barat");
  // The filler takes rows 13 to 507, so the first row after it is 508.
  const int after = 13 + kFiller;
  expected.push_back(std::to_string(after) + "|skipped|40140, dago, COBLONG, Bandung, Jawa Barat|Row " +
                     std::to_string(after) + ": '40140, dago, COBLONG, Bandung, Jawa Barat' already exists, skipped");
  inserted(after + 1, "40147, Dago, Coblong, Bandung, Jawa Barat");
  inserted(after + 2, "40147, DAGO, Coblong, Bandung, Jawa Barat");
  // The error list repeats the texts of the error entries in the order of the log; skipped
  // duplicates are not in it.
  for (const char* error : {"Row 6: postal_code is required", "Row 6: subdistrict_name is required",
                            "Row 6: district_name is required", "Row 6: city_name is required",
                            "Row 6: province_name is required", "Row 7: postal_code must be at most 10 characters",
                            "Row 8: subdistrict 'Lebak' not found in district 'Coblong'",
                            "Row 9: province 'Jawa Timur' not found",
                            "Row 10: district 'Coblong' not found in city 'Garut'",
                            "Row 11: record on line 11: wrong number of fields"}) {
    expected.push_back(std::string("error: ") + error);
  }
  const std::string mine = std::string("|") + kMerchant + "|" + kUser;
  // 40141 and 40147 stand twice because equal rows of one batch are both stored. The 40148 here is
  // the importer's new row beside the other merchant's.
  for (const char* code : {"40140", "40141", "40141", "40147", "40147", "40148"}) {
    expected.push_back(std::string("stored: ") + code + "|P1|C1|D1|S1" + mine);
  }
  EXPECT_EQ(ReplyLines(*postal_reply, postal_rows), expected);
  // This count has no merchant condition, so it holds only while no other test stores a code
  // beginning with 5; the 59999 of the statement test is refused.
  EXPECT_EQ(One("SELECT count(*) FROM postal_code WHERE postal_code LIKE '5%'"), std::to_string(kFiller));

  // One character more than the port column takes. Validation lets it pass, so it is the database
  // that refuses the row.
  const std::string long_port(256, 'p');
  // Depok makes the batch's common insert fail, and the rows are then written singly, so Cimahi
  // and Tasik are stored all the same. bandung is the stored C1, and Sukabumi names a province out
  // of reach. That makes two imported and three skipped.
  auto city_reply = Import(NewCityImportHandler(user, helper),
                           "name,province_name,port\n"
                           "Cimahi,Jawa Barat,\n"
                           "Depok,Jawa Barat," + long_port + "\n"
                           "bandung,JAWA BARAT,\n"
                           "Sukabumi,Jawa Timur,\n"
                           "Tasik,Jawa Tengah,Tasik Port\n");
  ASSERT_TRUE(city_reply) << city_reply.message();
  // Depok is asked for as well, so its absence from the result shows that nothing of the refused
  // row was kept. concat_ws leaves out NULLs, so the empty place in Cimahi's line again means an
  // empty port and not a NULL one.
  const auto city_rows = support::Query(
      *db_name_, "SELECT concat_ws('|', name, province_id::text, port, merchant_id, created_by) FROM city WHERE "
                 "merchant_id = '" + std::string(kMerchant) + "' AND name IN ('Cimahi', 'Depok', 'Tasik') ORDER BY 1");
  const std::string refused = "Row 3: 'Depok, Jawa Barat' could not be inserted: ERROR:  value too long for type "
                              "character varying(255)";
  // Row 5 comes first since validation refused it before the batch was written. Row 3 failed
  // during writing and so stands in its place among the written rows; the error list follows the
  // same order, 5 before 3.
  EXPECT_EQ(ReplyLines(*city_reply, city_rows),
            (std::vector<std::string>{
                "total 5, imported 2, skipped 3",
                "5|error|Sukabumi,Jawa Timur,|Row 5: province 'Jawa Timur' not found",
                "2|inserted|Cimahi, Jawa Barat|Row 2: 'Cimahi, Jawa Barat' inserted successfully",
                "3|error|Depok, Jawa Barat|" + refused,
                "4|skipped|bandung, JAWA BARAT|Row 4: 'bandung, JAWA BARAT' already exists, skipped",
                "6|inserted|Tasik, Jawa Tengah|Row 6: 'Tasik, Jawa Tengah' inserted successfully",
                "error: Row 5: province 'Jawa Timur' not found",
                "error: " + refused,
                "stored: Cimahi|P1||" + std::string(kMerchant) + "|" + kUser,
                "stored: Tasik|P2|Tasik Port|" + std::string(kMerchant) + "|" + kUser,
            }));
}

// The statements of an import, by their start, and the lookups of one name.
class StatementCounts : public sql::Tracer {
 public:
  // Statements are told apart by how they begin, so a change in the wording of the importer's SQL
  // must be followed here, or a count silently stays at 0. The search for a single-name lookup
  // looks anywhere in the text and is separate, so one statement can add to two counts.
  void Trace(const sql::TraceEvent& e) override {
    std::lock_guard guard(lock_);
    for (const char* start : {"SELECT DISTINCT ON", "SELECT k.n", "INSERT INTO"}) {
      if (e.sql.starts_with(start)) ++counts_[start];
    }
    if (e.sql.find("UPPER(name) = ") != std::string_view::npos) ++counts_["one lookup"];
  }
  // A start that was not seen gives 0, as the map creates the missing entry. The lock is shared
  // with Trace, so counts can be read while the pool is still in use.
  int operator[](const std::string& start) {
    std::lock_guard guard(lock_);
    return counts_[start];
  }

 private:
  std::mutex lock_;
  std::map<std::string, int> counts_;
};

// 600 postal codes (two batches) under the same parents, one naming a
// subdistrict that does not exist and one whose text cannot be stored: the
// parents of 500 records at a time are looked up in one query per level, and
// each batch sends one duplicate query and one insert.
TEST_F(AreaRows, ABatchCostsAFewStatementsWhateverItsRows) {
  auto counts = std::make_shared<StatementCounts>();
  auto pool = sql::Pool::Open(support::ConnInfo(*db_name_), counts);
  ASSERT_TRUE(pool) << pool.message();
  // The pool with the tracer replaces the fixture's in both places before the handler is made,
  // because the handler keeps the helper it is given; otherwise the parent lookups would go
  // uncounted.
  db = *pool;
  helper = helpers::NewHelper(nullptr, support::FixedDatabases::Everywhere(db), nullptr, nullptr);
  // The byte E9 opens a longer UTF-8 sequence that the following "t" does not continue, so the
  // text is invalid. The "t" also ends the escape: a hex digit in its place would be read as part
  // of it.
  std::string file = "postal_code,subdistrict_name,district_name,city_name,province_name\n"
                     "59999,Dago,Coblong,Bandung,Jawa Bar\xE9t\n";
  // Rows 3 to 602, all valid; the row with the broken text is row 2 and the one with the unknown
  // subdistrict is row 603.
  for (int i = 0; i < 600; ++i) file += std::to_string(60000 + i) + ",Dago,Coblong,Bandung,Jawa Barat\n";
  file += "60600,Lebak,Coblong,Bandung,Jawa Barat\n";
  auto result = Import(NewPostalCodeImportHandler(user, helper), file);
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(result->Imported, 600);
  EXPECT_EQ(result->Errors, (Errors{"Row 2: the text is not valid UTF-8; save the file as UTF-8",
                                    "Row 603: subdistrict 'Lebak' not found in district 'Coblong'"}));
  // More than 500 but fewer than 1000 records make two groups, and province, city, district and
  // subdistrict take one query each: 2 x 4 = 8.
  EXPECT_EQ((*counts)["SELECT DISTINCT ON"], 8) << "four levels for each of the two groups of records";
  // Neither the broken text nor the unknown Lebak falls back to a query of its own; the miss is
  // answered from what was looked up ahead.
  EXPECT_EQ((*counts)["one lookup"], 0);
  // The 600 valid records make batches of 500 and 100, hence two duplicate queries and, below, two
  // inserts.
  EXPECT_EQ((*counts)["SELECT k.n"], 2);
  EXPECT_EQ((*counts)["INSERT INTO"], 2);
}

// Compares the templates as finished CSV text, header line first. The headers are the ones the
// imports above use, so a renamed or moved column shows up here. The example places need not exist
// in the test database, since nothing is validated.
TEST_F(AreaRows, Templates) {
  const auto text = [](const importer::ImportHandler& h) { return csv::WriteCSV(h.GetTemplateHeaders(), h.GetTemplateRows()); };
  // The comma at the end of the city lines is the empty port, which keeps the example rows as wide
  // as the header.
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
