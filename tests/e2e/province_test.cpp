// The province resource through HTTP for the super-administrator and for
// merchant users, and the activity-log entries its changes leave.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "tests/support/seeded_suite.h"

namespace {

using nlohmann::json;
using support::Column;
using support::Data;
using support::Message;

constexpr const char* kAlpha = support::seed::kAlpha;
// The seeded province "Banten", which belongs to Alpha. Alpha may change it, and Beta can neither
// see nor change it.
constexpr const char* kBantenOfAlpha = "01J0SEED040000000000000004";
// A seeded province that every merchant can read but that merchant users cannot change.
constexpr const char* kSharedJakarta = "01J0SEED040000000000000001";

// Merchant users without a merchant, with a role and without one.
class Provinces : public support::SeededSuite<> {
 protected:
  static void SetUpTestSuite() {
    // Both users have no merchant and differ in having a role. They are added by SQL before the
    // service is used, and the test of shared rows logs them in.
    Start({.sql = support::seed::UserWithoutMerchant("01J0TEST030000000000000001", "Loose", "loose@test.local") +
                  support::seed::UserWithoutMerchant("01J0TEST030000000000000002", "Roleless", "roleless@test.local",
                                                     /*with_role=*/false)});
  }
};

TEST_F(Provinces, UnpagedListIsScopedFilteredAndOrderedByName) {
  auto all = S().Call(S().admin, "GET", "/master-data/provinces/");
  ASSERT_EQ(all.status, 200) << all.body;
  auto names = Column(Data(all), "name");
  // Compares the names byte by byte, so the database's order has to agree with that for the names
  // present.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_NE(std::find(names.begin(), names.end(), "Banten"), names.end());

  auto beta = Column(Data(S().Call(S().beta, "GET", "/master-data/provinces/")), "name");
  EXPECT_EQ(std::find(beta.begin(), beta.end(), "Banten"), beta.end()) << "another merchant's row is invisible";
  EXPECT_NE(std::find(beta.begin(), beta.end(), "DKI Jakarta"), beta.end()) << "shared rows are visible";

  // The filter matches the whole name: "Jawa Barat" finds its row, while "Jawa" in the next check
  // finds nothing although it is the beginning of that name.
  EXPECT_EQ(Column(Data(S().Call(S().admin, "GET", "/master-data/provinces/?name=Jawa%20Barat")), "name"),
            std::vector<std::string>{"Jawa Barat"});
  EXPECT_EQ(Data(S().Call(S().admin, "GET", "/master-data/provinces/?name=Jawa")), json::array());
  // Beta asks for Alpha's rows by merchant and gets an empty list, so the filter cannot reach past
  // the tenant rule.
  EXPECT_EQ(Data(S().Call(S().beta, "GET", std::string("/master-data/provinces/?merchant_id=") + kAlpha)), json::array());

  auto row = Data(S().Call(S().alpha, "GET", std::string("/master-data/provinces/?id=") + kBantenOfAlpha))[0];
  // Both sides are dumped from the sorting json type, so the key order of the reply plays no part,
  // but an additional member would fail.
  EXPECT_EQ(row.dump(), json({{"id", kBantenOfAlpha}, {"name", "Banten"}, {"merchant_id", kAlpha}}).dump());
}

// A list too long to hold whole leaves in chunks and reads as the same
// document; a short one keeps its length.
TEST_F(Provinces, LongUnpagedListsAreChunkedAndShortOnesKeepTheirLength) {
  // Inserted by SQL, so no activity-log entries arise. The number is padded to five digits, as in
  // "Streamed 00042", so that the order by name is also the order by number.
  support::Exec(S().Db(), "INSERT INTO province (name) SELECT 'Streamed ' || lpad(g::text, 5, '0') FROM generate_series(1, 3000) g");
  auto all = S().Call(S().admin, "GET", "/master-data/provinces/");
  // Removes the rows before the first assertion, so a failure cannot leave 3000 rows for the tests
  // that follow.
  support::Exec(S().Db(), "DELETE FROM province WHERE name LIKE 'Streamed %'");
  // Only the beginning of the body is printed, as a failure would otherwise print the whole long
  // list.
  ASSERT_EQ(all.status, 200) << all.body.substr(0, 200);
  EXPECT_EQ(all.Header("Transfer-Encoding"), "chunked");
  // HTTP does not allow a length beside chunked encoding, and this client gives an empty string
  // for a header that is absent.
  EXPECT_EQ(all.Header("Content-Length"), "");
  EXPECT_TRUE(all.body.starts_with(R"({"success":true,"data":[{)")) << all.body.substr(0, 100);
  auto names = Column(Data(all), "name");
  // Counts the streamed names only, since the list also holds the seeded rows. A chunk lost or
  // sent twice would change the 3000.
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("Streamed "); }), 3000);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

  auto one = S().Call(S().admin, "GET", "/master-data/provinces/?name=Banten");
  EXPECT_EQ(one.Header("Transfer-Encoding"), "");
  // The length is in bytes, as is the size of the string.
  EXPECT_EQ(one.Header("Content-Length"), std::to_string(one.body.size()));
}

TEST_F(Provinces, ReadByIdRendersTheRowForm) {
  // The id and the creation time are fixed so that the whole reply can be compared as text. The
  // fraction .1234 shows that the digits are given back as stored, with neither padding nor
  // rounding, and with "T" and "Z" added.
  support::Exec(S().Db(),
                "INSERT INTO province (id, name, created_on, merchant_id) VALUES "
                "('01J0TEST000000000000000001', 'Golden', '2024-05-01 10:20:30.1234', NULL)");
  auto reply = S().Call(S().admin, "GET", "/master-data/provinces/01J0TEST000000000000000001");
  ASSERT_EQ(reply.status, 200);
  // The user relation is written as an object with an empty id even though created_by is null. The
  // other relations of the province are null.
  const std::string empty_user =
      R"({"id":"","merchant_id":null,"nick_name":null,"email":null,"password":null,"is_active":null,)"
      R"("users_role_id":null,"blocked":null,"blocked_notes":null,"created_by":null,"created_on":null,)"
      R"("updated_by":null,"updated_on":null,"basic_pricing_by_created_by_relation":null,)"
      R"("city_by_created_by_relation":null,"cost_component_by_created_by_relation":null,)"
      R"("district_by_created_by_relation":null,"merchant_by_created_by_relation":null,)"
      R"("postal_code_by_created_by_relation":null,"province_by_created_by_relation":null,)"
      R"("subdistrict_by_created_by_relation":null,"merchant_relation":null,"users_role_relation":null})";
  // Compares the bytes of the body, so the order of the members and the members written as null
  // are part of the check.
  EXPECT_EQ(reply.body,
            R"({"success":true,"data":{"id":"01J0TEST000000000000000001","name":"Golden","created_by":null,)"
            R"("created_on":"2024-05-01T10:20:30.1234Z","updated_by":null,"updated_on":null,"merchant_id":null,)"
            R"("basic_pricing_by_province_destination_relation":null,"basic_pricing_by_province_source_relation":null,)"
            R"("city_by_province_relation":null,"district_by_province_relation":null,)"
            R"("merchant_by_province_relation":null,"postal_code_by_province_relation":null,)"
            R"("merchant_relation":null,"users_relation":)" +
                empty_user + R"(,"subdistrict_by_province_relation":null}})");

  auto missing = S().Call(S().admin, "GET", "/master-data/provinces/01J0NOPE000000000000000000");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"success":false,"message":"province not found"})");
  // Another merchant's row gives the same status as a row that does not exist, so the status does
  // not reveal it.
  EXPECT_EQ(S().Call(S().beta, "GET", std::string("/master-data/provinces/") + kBantenOfAlpha).status, 404);
}

// Goes through the refusals first, then the creates that succeed, and last a name that passes the
// request checks and is refused only when it is stored.
TEST_F(Provinces, CreateValidatesAndScopesTheNewRow) {
  struct Case {
    std::string body;
    std::string message;
  };
  // The first failing rule is the one reported: one letter breaks "min", while an empty name is
  // reported as "required" and not as too short. An empty body never reaches these rules and gives
  // "EOF".
  for (const Case& c : {Case{R"({"name":"J"})",
                             "Key: 'CreateProvinceRequest.Name' Error:Field validation for 'Name' failed on the 'min' tag"},
                        Case{R"({"name":""})",
                             "Key: 'CreateProvinceRequest.Name' Error:Field validation for 'Name' failed on the 'required' tag"},
                        Case{"", "EOF"}}) {
    auto reply = S().Call(S().admin, "POST", "/master-data/provinces/", c.body);
    EXPECT_EQ(reply.status, 400) << c.body;
    EXPECT_EQ(Message(reply), c.message);
  }
  EXPECT_EQ(S().Call(S().admin, "POST", "/master-data/provinces/", R"({"name":"Ã\u00e9"})").status, 201)
      << "two characters, more bytes";

  // The member "extra" is unknown to the request and is ignored rather than refused.
  auto shared = S().Call(S().admin, "POST", "/master-data/provinces/", R"({"name":"Twice","extra":1})");
  ASSERT_EQ(shared.status, 201) << shared.body;
  EXPECT_TRUE(Data(shared)["merchant_id"].is_null());
  auto again = S().Call(S().admin, "POST", "/master-data/provinces/", R"({"name":"Twice"})");
  // Names need not be unique: the second create makes a new row with its own id.
  EXPECT_NE(Data(again)["id"], Data(shared)["id"]);
  EXPECT_EQ(Data(shared)["id"].get<std::string>().size(), 26u);

  auto own = S().Call(S().alpha, "POST", "/master-data/provinces/", R"({"name":"Alpha Own"})");
  ASSERT_EQ(own.status, 201);
  EXPECT_EQ(Data(own)["merchant_id"], kAlpha);

  // 256 characters pass the request checks, so the refusal comes back as a 500 with the storage's
  // text and not as a 400 with a validation text.
  auto too_long = S().Call(S().admin, "POST", "/master-data/provinces/", json{{"name", std::string(256, 'x')}}.dump());
  EXPECT_EQ(too_long.status, 500);
  EXPECT_NE(too_long.body.find("too long"), std::string::npos) << too_long.body;
}

TEST_F(Provinces, MerchantsWriteOnlyTheirOwnRows) {
  // Alpha tries the shared row and Beta tries Alpha's row. Both get the same answer as for a row
  // that does not exist.
  for (const char* method : {"PUT", "DELETE"}) {
    auto reply = S().Call(S().alpha, method, std::string("/master-data/provinces/") + kSharedJakarta, R"({"name":"Nope"})");
    EXPECT_EQ(reply.status, 500) << method;
    EXPECT_EQ(reply.body, R"({"success":false,"message":"record not found"})");
    EXPECT_EQ(S().Call(S().beta, method, std::string("/master-data/provinces/") + kBantenOfAlpha, R"({"name":"Nope"})").status,
              500);
  }
  // The new name stays for the rest of the suite, so the tests that expect to find "Banten" stand
  // above this one.
  auto renamed = S().Call(S().alpha, "PUT", std::string("/master-data/provinces/") + kBantenOfAlpha, R"({"name":"Banten Raya"})");
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(Data(renamed)["name"], "Banten Raya");
  EXPECT_EQ(Data(renamed)["merchant_id"], kAlpha);
}

// A merchant user without a merchant would create shared rows, which only the
// super-administrator may: the create is refused and nothing is written. Its
// reads and its other writes keep their tenant rules.
TEST_F(Provinces, MerchantUserWithoutMerchantCannotCreateSharedRows) {
  // Both counts are taken before the loop and compared after it, so they cover the attempts of
  // both users together.
  const int64_t provinces = support::Count(S().Db(), "province");
  const int64_t entries = support::Count(S().Db(), "activity_log");
  for (const std::string& token : {S().Login("loose@test.local", support::seed::kStaffPassword),
                                   S().Login("roleless@test.local", support::seed::kStaffPassword)}) {
    auto refused = S().Call(token, "POST", "/master-data/provinces/", R"({"name":"Nobody's"})");
    // Here the refusal is a 403 with a reason, unlike a write to a row of someone else, which
    // reports that no record was found.
    EXPECT_EQ(refused.status, 403) << refused.body;
    EXPECT_EQ(refused.body, R"({"success":false,"message":"Forbidden: only the super-administrator creates shared )"
                            R"(rows, and this user has no merchant"})");
    // A name of one letter is refused for its form before the user's right to create is looked at.
    auto bad = S().Call(token, "POST", "/master-data/provinces/", R"({"name":"N"})");
    EXPECT_EQ(bad.status, 400) << "binding comes first";

    // Without a merchant, the user sees the shared rows only.
    auto visible = Column(Data(S().Call(token, "GET", "/master-data/provinces/")), "name");
    EXPECT_NE(std::find(visible.begin(), visible.end(), "DKI Jakarta"), visible.end());
    EXPECT_EQ(std::find(visible.begin(), visible.end(), "Banten"), visible.end());
    EXPECT_EQ(S().Call(token, "PUT", std::string("/master-data/provinces/") + kSharedJakarta, R"({"name":"Nope"})").body,
              R"({"success":false,"message":"record not found"})");
  }
  // Neither the refused creates nor the refused updates may leave a row or a log entry.
  EXPECT_EQ(support::Count(S().Db(), "province"), provinces);
  EXPECT_EQ(support::Count(S().Db(), "activity_log"), entries);
}

// Creates, renames and deletes one province as Alpha's user, then reads back what the log holds
// for its id.
TEST_F(Provinces, ChangesAreRecordedInTheActivityLog) {
  auto created = S().Call(S().alpha, "POST", "/master-data/provinces/", R"({"name":"Logged"})");
  ASSERT_EQ(created.status, 201);
  const std::string id = Data(created)["id"];
  ASSERT_EQ(S().Call(S().alpha, "PUT", "/master-data/provinces/" + id, R"({"name":"Logged Again"})").status, 200);
  auto deleted = S().Call(S().alpha, "DELETE", "/master-data/provinces/" + id);
  ASSERT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, R"({"success":true,"data":{"message":"province deleted"}})");
  // This second delete finds no row, so the log must still hold three entries and not four.
  EXPECT_EQ(S().Call(S().alpha, "DELETE", "/master-data/provinces/" + id).body,
            R"({"success":false,"message":"record not found"})");

  // IS NULL comes back as "t" or "f". The name is taken from new_data and, where that is NULL,
  // from old_data, so the DELETE entry shows "Logged Again" from the old row.
  auto entries = support::Query(
      S().Db(), "SELECT action, table_name, user_id, user_name, coalesce(merchant_id, ''), old_data IS NULL, "
            "new_data IS NULL, coalesce(cascade_data::text, 'NULL'), coalesce(new_data->>'name', old_data->>'name') "
            "FROM activity_log WHERE record_id = '" + id + "' ORDER BY created_on");
  // Fatal, so a wrong number of entries is reported by itself before the contents are compared.
  ASSERT_EQ(entries.size(), 3u);
  // A create has no old data and a delete has no new data, while an update has both. The cascade
  // data is NULL except for the delete, which records an empty array because nothing depended on
  // the row.
  const std::vector<std::vector<std::string>> expected = {
      {"CREATE", "province", "01J0SEED030000000000000002", "Alpha Staff", kAlpha, "t", "f", "NULL", "Logged"},
      {"UPDATE", "province", "01J0SEED030000000000000002", "Alpha Staff", kAlpha, "f", "f", "NULL", "Logged Again"},
      {"DELETE", "province", "01J0SEED030000000000000002", "Alpha Staff", kAlpha, "f", "t", "[]", "Logged Again"},
  };
  EXPECT_EQ(entries, expected);
}

TEST_F(Provinces, ListingIsScopedAndRejectsBadBodies) {
  const std::string body = R"({"draw":5,"start":1,"length":2,"order":[{"column":"name","dir":"asc"}],)"
                           R"("columns":[{"data":"name","searchable":true,"orderable":true}]})";
  auto admin = S().Call(S().admin, "POST", "/master-data/provinces/list", body);
  ASSERT_EQ(admin.status, 200) << admin.body;
  auto page = Data(admin);
  // The reply says 1 although the request sent 5: the number is not echoed.
  EXPECT_EQ(page["draw"], 1);
  EXPECT_EQ(page["data"].size(), 2u);
  auto beta = Data(S().Call(S().beta, "POST", "/master-data/provinces/list", body));
  // Beta's total leaves out the rows of other merchants. The strict comparison relies on at least
  // one such row, which the seeded province of Alpha provides.
  EXPECT_LT(beta["recordsTotal"].get<int64_t>(), page["recordsTotal"].get<int64_t>());

  // Text that is no JSON, an object that has only "start", and a draw of the wrong type all end in
  // the same message, unlike the create, which names the failing member.
  for (const char* bad : {"not json", R"({"start":1})", R"({"draw":"one"})"}) {
    auto reply = S().Call(S().admin, "POST", "/master-data/provinces/list", bad);
    EXPECT_EQ(reply.status, 400) << bad;
    EXPECT_EQ(reply.body, R"({"success":false,"message":"Request Format request invalid"})");
  }
}

}  // namespace
