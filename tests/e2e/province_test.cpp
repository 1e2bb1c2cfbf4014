// The province resource through HTTP for the super-administrator and for
// merchant users, and the activity-log entries its changes leave.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "tests/support/seeded_service.h"

namespace {

using nlohmann::json;

// The seeded merchant whose rows the tests use as the owned case. The same id is expected back as
// merchant_id both from seeded rows and from rows this merchant's user creates.
constexpr const char* kAlpha = support::seed::kAlpha;
// Ids of two seeded rows with opposite ownership: this one belongs to kAlpha, the next is shared
// and so readable by each merchant but not writable by them.
constexpr const char* kBantenOfAlpha = "01J0SEED040000000000000004";
constexpr const char* kSharedJakarta = "01J0SEED040000000000000001";

// One service and one database serve the whole suite, since starting them for each test would be
// slow. Rows that one test creates or renames therefore stay for the next, so checks compare
// against counts taken on the spot, or use names of their own. Each test talks to the service
// through Call with the token of the user it plays, and goes to the database directly only to
// plant rows or read what a request left behind.
class Provinces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without servers the static pointers stay null. TearDownTestSuite still runs then, and
    // deleting null pointers does nothing.
    if (!support::HaveServers()) return;
    service_ = new support::SeededService("province");
    // The database name and the three tokens are borrowed from service_ by address, so they are
    // valid only while it lives and must not be deleted themselves.
    db_ = &service_->Db();
    admin_ = &service_->admin;
    alpha_ = &service_->alpha;
    beta_ = &service_->beta;
    // Merchant users without a merchant, with a role and without one.
    support::Exec(*db_,
                  "INSERT INTO users (id, merchant_id, nick_name, email, password, users_role_id) "
                  "SELECT '01J0TEST030000000000000001', NULL, 'Loose', 'loose@test.local', password, users_role_id "
                  "FROM users WHERE email = 'staff@alpha.local';"
                  "INSERT INTO users (id, merchant_id, nick_name, email, password, users_role_id) "
                  "SELECT '01J0TEST030000000000000002', NULL, 'Roleless', 'roleless@test.local', password, NULL "
                  "FROM users WHERE email = 'staff@alpha.local'");
    loose_ = new std::string(service_->Login("loose@test.local", "merchant12345"));
    roleless_ = new std::string(service_->Login("roleless@test.local", "merchant12345"));
  }
  // Only the two strings allocated in SetUpTestSuite and the service itself are owned here; the
  // other pointers refer into the service.
  static void TearDownTestSuite() {
    delete loose_;
    delete roleless_;
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override { REQUIRE_TEST_SERVERS(); }

  static support::HttpReply Call(const std::string& token, const std::string& method, const std::string& target,
                                 const std::string& body = "") {
    return service_->Call(token, method, target, body);
  }
  static json Data(const support::HttpReply& reply) { return support::Data(reply); }
  // Keeps the order of the reply, so the result can be used to check sorting as well as
  // membership. A null name would throw in the conversion to std::string and fail the test.
  static std::vector<std::string> Names(const json& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row["name"]);
    return names;
  }

  // Static because gtest builds a new fixture object for each test, while the service has to
  // outlive them all.
  static inline support::SeededService* service_ = nullptr;
  static inline const std::string* db_ = nullptr;
  static inline const std::string* admin_ = nullptr;
  static inline const std::string* alpha_ = nullptr;
  static inline const std::string* beta_ = nullptr;
  static inline const std::string* loose_ = nullptr;
  static inline const std::string* roleless_ = nullptr;
};

TEST_F(Provinces, UnpagedListIsScopedFilteredAndOrderedByName) {
  auto all = Call(*admin_, "GET", "/master-data/provinces/");
  ASSERT_EQ(all.status, 200) << all.body;
  auto names = Names(Data(all));
  // std::is_sorted compares bytes, so this holds as long as the database's ordering agrees with
  // byte order for the names present.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_NE(std::find(names.begin(), names.end(), "Banten"), names.end());

  auto beta = Names(Data(Call(*beta_, "GET", "/master-data/provinces/")));
  EXPECT_EQ(std::find(beta.begin(), beta.end(), "Banten"), beta.end()) << "another merchant's row is invisible";
  EXPECT_NE(std::find(beta.begin(), beta.end(), "DKI Jakarta"), beta.end()) << "shared rows are visible";

  // The name filter matches the whole name: "Jawa Barat" finds its one row, while the prefix
  // "Jawa" below finds none and gives an empty array, not null.
  EXPECT_EQ(Names(Data(Call(*admin_, "GET", "/master-data/provinces/?name=Jawa%20Barat"))),
            std::vector<std::string>{"Jawa Barat"});
  EXPECT_EQ(Data(Call(*admin_, "GET", "/master-data/provinces/?name=Jawa")), json::array());
  // A merchant_id in the query narrows the caller's own scope and cannot replace it: Beta asking
  // for Alpha's rows gets an empty array.
  EXPECT_EQ(Data(Call(*beta_, "GET", std::string("/master-data/provinces/?merchant_id=") + kAlpha)), json::array());

  auto row = Data(Call(*alpha_, "GET", std::string("/master-data/provinces/?id=") + kBantenOfAlpha))[0];
  // Comparing the whole object also catches a field too many, such as a relation. The json type
  // sorts its keys, so the order of the fields in the reply is not checked here.
  EXPECT_EQ(row.dump(), json({{"id", kBantenOfAlpha}, {"name", "Banten"}, {"merchant_id", kAlpha}}).dump());
}

// A list too long to hold whole leaves in chunks and reads as the same
// document; a short one keeps its length.
TEST_F(Provinces, LongUnpagedListsAreChunkedAndShortOnesKeepTheirLength) {
  // The numbers are padded to five digits, "Streamed 00001" to "Streamed 03000", so that text
  // order equals number order. No merchant is given, which makes the rows shared.
  support::Exec(*db_, "INSERT INTO province (name) SELECT 'Streamed ' || lpad(g::text, 5, '0') FROM generate_series(1, 3000) g");
  auto all = Call(*admin_, "GET", "/master-data/provinces/");
  // The rows go before the first assertion, because a failing ASSERT leaves the test at once and
  // would leave 3000 rows to the tests after it. The reply has already been read in full.
  support::Exec(*db_, "DELETE FROM province WHERE name LIKE 'Streamed %'");
  ASSERT_EQ(all.status, 200) << all.body.substr(0, 200);
  EXPECT_EQ(all.Header("Transfer-Encoding"), "chunked");
  // HTTP does not allow a Content-Length beside a chunked Transfer-Encoding, so the header must be
  // absent, which reads as an empty string here.
  EXPECT_EQ(all.Header("Content-Length"), "");
  // Looks at the raw text, before any parsing, to see that the envelope opens the same way as in a
  // reply sent whole.
  EXPECT_TRUE(all.body.starts_with(R"({"success":true,"data":[{)")) << all.body.substr(0, 100);
  auto names = Names(Data(all));
  // A row lost or doubled where one chunk ends and the next begins would change this count.
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("Streamed "); }), 3000);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

  auto one = Call(*admin_, "GET", "/master-data/provinces/?name=Banten");
  EXPECT_EQ(one.Header("Transfer-Encoding"), "");
  EXPECT_EQ(one.Header("Content-Length"), std::to_string(one.body.size()));
}

TEST_F(Provinces, ReadByIdRendersTheRowForm) {
  // The id and the time are fixed so that the reply can be compared as text. The four fractional
  // digits are there to show that they come back unshortened, as "10:20:30.1234Z".
  support::Exec(*db_,
                "INSERT INTO province (id, name, created_on, merchant_id) VALUES "
                "('01J0TEST000000000000000001', 'Golden', '2024-05-01 10:20:30.1234', NULL)");
  auto reply = Call(*admin_, "GET", "/master-data/provinces/01J0TEST000000000000000001");
  ASSERT_EQ(reply.status, 200);
  // The row has no created_by, yet its users_relation is expected as an object with an empty id
  // and null fields, whereas the other relations are plain nulls.
  const std::string empty_user =
      R"({"id":"","merchant_id":null,"nick_name":null,"email":null,"password":null,"is_active":null,)"
      R"("users_role_id":null,"blocked":null,"blocked_notes":null,"created_by":null,"created_on":null,)"
      R"("updated_by":null,"updated_on":null,"basic_pricing_by_created_by_relation":null,)"
      R"("city_by_created_by_relation":null,"cost_component_by_created_by_relation":null,)"
      R"("district_by_created_by_relation":null,"merchant_by_created_by_relation":null,)"
      R"("postal_code_by_created_by_relation":null,"province_by_created_by_relation":null,)"
      R"("subdistrict_by_created_by_relation":null,"merchant_relation":null,"users_role_relation":null})";
  // The body is compared as text, so the order of the fields and the nulls written out are part of
  // what is fixed here.
  EXPECT_EQ(reply.body,
            R"({"success":true,"data":{"id":"01J0TEST000000000000000001","name":"Golden","created_by":null,)"
            R"("created_on":"2024-05-01T10:20:30.1234Z","updated_by":null,"updated_on":null,"merchant_id":null,)"
            R"("basic_pricing_by_province_destination_relation":null,"basic_pricing_by_province_source_relation":null,)"
            R"("city_by_province_relation":null,"district_by_province_relation":null,)"
            R"("merchant_by_province_relation":null,"postal_code_by_province_relation":null,)"
            R"("merchant_relation":null,"users_relation":)" +
                empty_user + R"(,"subdistrict_by_province_relation":null}})");

  auto missing = Call(*admin_, "GET", "/master-data/provinces/01J0NOPE000000000000000000");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"success":false,"message":"province not found"})");
  // Another merchant's row answers with the same status as an id that does not exist.
  EXPECT_EQ(Call(*beta_, "GET", std::string("/master-data/provinces/") + kBantenOfAlpha).status, 404);
}

TEST_F(Provinces, CreateValidatesAndScopesTheNewRow) {
  struct Case {
    std::string body;
    std::string message;
  };
  // A one-letter name fails on 'min', but an empty one on 'required', so that rule is applied
  // first. An empty body never reaches the field rules and gives the decoder's "EOF".
  for (const Case& c : {Case{R"({"name":"J"})",
                             "Key: 'CreateProvinceRequest.Name' Error:Field validation for 'Name' failed on the 'min' tag"},
                        Case{R"({"name":""})",
                             "Key: 'CreateProvinceRequest.Name' Error:Field validation for 'Name' failed on the 'required' tag"},
                        Case{"", "EOF"}}) {
    auto reply = Call(*admin_, "POST", "/master-data/provinces/", c.body);
    EXPECT_EQ(reply.status, 400) << c.body;
    EXPECT_EQ(json::parse(reply.body)["message"], c.message);
  }
  EXPECT_EQ(Call(*admin_, "POST", "/master-data/provinces/", R"({"name":"Ã\u00e9"})").status, 201)
      << "two characters, more bytes";

  // An unknown field such as "extra" is ignored, and a row made by the super-administrator belongs
  // to no merchant.
  auto shared = Call(*admin_, "POST", "/master-data/provinces/", R"({"name":"Twice","extra":1})");
  ASSERT_EQ(shared.status, 201) << shared.body;
  EXPECT_TRUE(Data(shared)["merchant_id"].is_null());
  // Names are not unique: the same name again gives a second row with an id of its own.
  auto again = Call(*admin_, "POST", "/master-data/provinces/", R"({"name":"Twice"})");
  EXPECT_NE(Data(again)["id"], Data(shared)["id"]);
  EXPECT_EQ(Data(shared)["id"].get<std::string>().size(), 26u);

  // The request names no merchant; the row takes the one of the user who sends it.
  auto own = Call(*alpha_, "POST", "/master-data/provinces/", R"({"name":"Alpha Own"})");
  ASSERT_EQ(own.status, 201);
  EXPECT_EQ(Data(own)["merchant_id"], kAlpha);

  // 256 characters are one more than the name column's varchar(255) holds. The request rules let
  // them through, so the refusal comes from PostgreSQL and arrives as a 500 with its text.
  auto too_long = Call(*admin_, "POST", "/master-data/provinces/", json{{"name", std::string(256, 'x')}}.dump());
  EXPECT_EQ(too_long.status, 500);
  EXPECT_NE(too_long.body.find("too long"), std::string::npos) << too_long.body;
}

TEST_F(Provinces, MerchantsWriteOnlyTheirOwnRows) {
  for (const char* method : {"PUT", "DELETE"}) {
    // A write outside the caller's scope answers 500 with "record not found", unlike a read by id,
    // which answers 404. The shared row is visible to Alpha and still refused.
    auto reply = Call(*alpha_, method, std::string("/master-data/provinces/") + kSharedJakarta, R"({"name":"Nope"})");
    EXPECT_EQ(reply.status, 500) << method;
    EXPECT_EQ(reply.body, R"({"success":false,"message":"record not found"})");
    EXPECT_EQ(Call(*beta_, method, std::string("/master-data/provinces/") + kBantenOfAlpha, R"({"name":"Nope"})").status,
              500);
  }
  // This rename stays in the suite's database. The tests above look the row up as "Banten", and
  // they rely on gtest running tests in the order they are defined.
  auto renamed = Call(*alpha_, "PUT", std::string("/master-data/provinces/") + kBantenOfAlpha, R"({"name":"Banten Raya"})");
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(Data(renamed)["name"], "Banten Raya");
  EXPECT_EQ(Data(renamed)["merchant_id"], kAlpha);
}

// A merchant user without a merchant would create shared rows, which only the
// super-administrator may: the create is refused and nothing is written. Its
// reads and its other writes keep their tenant rules.
TEST_F(Provinces, MerchantUserWithoutMerchantCannotCreateSharedRows) {
  // The lambdas need no capture because db_ is static. Counts before and after are compared, since
  // earlier tests have already added rows and log entries.
  const auto count = [] { return support::Query(*db_, "SELECT count(*) FROM province")[0][0]; };
  const auto logged = [] { return support::Query(*db_, "SELECT count(*) FROM activity_log")[0][0]; };
  const std::string provinces = count();
  const std::string entries = logged();
  for (const std::string* token : {loose_, roleless_}) {
    auto refused = Call(*token, "POST", "/master-data/provinces/", R"({"name":"Nobody's"})");
    EXPECT_EQ(refused.status, 403) << refused.body;
    EXPECT_EQ(refused.body, R"({"success":false,"message":"Forbidden: only the super-administrator creates shared )"
                            R"(rows, and this user has no merchant"})");
    // The same user gets 400, not 403, for a name that is too short, so the body is checked before
    // the right to create.
    auto bad = Call(*token, "POST", "/master-data/provinces/", R"({"name":"N"})");
    EXPECT_EQ(bad.status, 400) << "binding comes first";

    auto visible = Names(Data(Call(*token, "GET", "/master-data/provinces/")));
    EXPECT_NE(std::find(visible.begin(), visible.end(), "DKI Jakarta"), visible.end());
    EXPECT_EQ(std::find(visible.begin(), visible.end(), "Banten"), visible.end());
    EXPECT_EQ(Call(*token, "PUT", std::string("/master-data/provinces/") + kSharedJakarta, R"({"name":"Nope"})").body,
              R"({"success":false,"message":"record not found"})");
  }
  // By now each user has tried two creates and one update; none may have left a row or a log
  // entry.
  EXPECT_EQ(count(), provinces);
  EXPECT_EQ(logged(), entries);
}

TEST_F(Provinces, ChangesAreRecordedInTheActivityLog) {
  auto created = Call(*alpha_, "POST", "/master-data/provinces/", R"({"name":"Logged"})");
  ASSERT_EQ(created.status, 201);
  const std::string id = Data(created)["id"];
  ASSERT_EQ(Call(*alpha_, "PUT", "/master-data/provinces/" + id, R"({"name":"Logged Again"})").status, 200);
  auto deleted = Call(*alpha_, "DELETE", "/master-data/provinces/" + id);
  ASSERT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, R"({"success":true,"data":{"message":"province deleted"}})");
  // A second delete finds nothing, and it must not be logged either: the query below expects
  // exactly three entries.
  EXPECT_EQ(Call(*alpha_, "DELETE", "/master-data/provinces/" + id).body,
            R"({"success":false,"message":"record not found"})");

  // Nulls are turned into text or t/f flags so that rows compare as strings. The name comes from
  // new_data, or from old_data for the delete, which has no new data.
  auto entries = support::Query(
      *db_, "SELECT action, table_name, user_id, user_name, coalesce(merchant_id, ''), old_data IS NULL, "
            "new_data IS NULL, coalesce(cascade_data::text, 'NULL'), coalesce(new_data->>'name', old_data->>'name') "
            "FROM activity_log WHERE record_id = '" + id + "' ORDER BY created_on");
  ASSERT_EQ(entries.size(), 3u);
  // A create has no old data and a delete no new data. cascade_data is null except on the delete,
  // where an empty array says that no dependent rows went with it.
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
  auto admin = Call(*admin_, "POST", "/master-data/provinces/list", body);
  ASSERT_EQ(admin.status, 200) << admin.body;
  auto page = Data(admin);
  // The reply's draw is fixed at 1 here, not at the 5 that the request carries.
  EXPECT_EQ(page["draw"], 1);
  EXPECT_EQ(page["data"].size(), 2u);
  auto beta = Data(Call(*beta_, "POST", "/master-data/provinces/list", body));
  // The total counts only what the caller may see: Alpha's rows are in the administrator's total
  // but not in Beta's.
  EXPECT_LT(beta["recordsTotal"].get<int64_t>(), page["recordsTotal"].get<int64_t>());

  // Text that is not JSON, an object with only a start, and a draw of the wrong type all give one
  // and the same message.
  for (const char* bad : {"not json", R"({"start":1})", R"({"draw":"one"})"}) {
    auto reply = Call(*admin_, "POST", "/master-data/provinces/list", bad);
    EXPECT_EQ(reply.status, 400) << bad;
    EXPECT_EQ(reply.body, R"({"success":false,"message":"Request Format request invalid"})");
  }
}

}  // namespace
