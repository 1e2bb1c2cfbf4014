// The activity log through HTTP: browsing the entries (scoped to the caller's
// merchant) and reverting recorded changes, down to putting back a deleted
// province with everything below it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/support/ids.h"
#include "tests/support/seeded_suite.h"

namespace {

using nlohmann::json;

using support::Column;
using support::Data;
using support::Id;
using support::WithIds;

// Sends requests to the activity-log endpoints and checks the outcome in the replies and, by
// direct SQL, in the tables. The read tests work on hand-written entries whose merchants and times
// are fixed. The revert tests first get an entry, either by changing a row through the master-data
// endpoints or by inserting a crafted one. They then pass its id to Revert and compare the rows
// and the recorded entries with what was there before. Tags such as "RT" give the same id through
// Id and WithIds, which is how the SQL and the checks name the same row.
constexpr const char* kAdminUser = support::seed::kAdminUser;
constexpr const char* kAlpha = support::seed::kAlpha;
constexpr const char* kBeta = support::seed::kBeta;

// The helpers read activity_log by SQL rather than through the endpoints, so a check on what was
// recorded does not depend on the merchant scoping or reply format that other tests examine.
class ActivityLogs : public support::SeededSuite<> {
 protected:
  static std::vector<std::vector<std::string>> Query(const std::string& sql) { return support::Query(S().Db(), sql); }

  // The entries recorded for a row, oldest first: action and id.
  static std::vector<std::vector<std::string>> Entries(const std::string& record_id) {
    // The tests index into this order: for a created row, position 0 is the CREATE entry and later
    // positions are its reverts. The id decides between entries with equal times.
    return Query("SELECT action, id FROM activity_log WHERE record_id = '" + record_id + "' ORDER BY created_on, id");
  }
  // Picks the newest entry of one action, which is how a test gets the log id to revert after a
  // master-data call whose reply carries the row's id.
  static std::string EntryId(const std::string& record_id, const std::string& action) {
    auto rows = Query("SELECT id FROM activity_log WHERE record_id = '" + record_id + "' AND action = '" + action +
                      "' ORDER BY created_on DESC LIMIT 1");
    // Without a match the result is an empty string, so a missing entry shows up as a failed
    // request in the calling test and not as an access past the end of rows.
    return rows.empty() ? "" : rows[0][0];
  }
  // Returns the reply unchecked, because callers expect 403, 409 and 500 as well as 200.
  static support::HttpReply Revert(const std::string& token, const std::string& log_id) {
    return S().Call(token, "POST", "/activity-logs/" + log_id + "/revert");
  }
};

// Five entries on the table "probe": three of Alpha, one of Beta, one of the
// super-administrator (no merchant).
class ActivityLogReads : public ActivityLogs {
 protected:
  // GoogleTest runs this once for the whole suite, so the read tests share these five entries and
  // must leave them unchanged.
  static void SetUpTestSuite() {
    // Two groups with three and two records. The entry's cascade_count is expected to be 5, the
    // number of records, and not 2, the number of groups.
    const std::string cascade =
        R"([{"table":"city","fk_column":"province_id","delete_rule":"CASCADE","records":[{"id":"a"},{"id":"b"},{"id":"c"}]},)"
        R"({"table":"district","fk_column":"city_id","delete_rule":"CASCADE","records":[{"id":"d"},{"id":"e"}]}])";
    // The times do not follow the tags: E4 is the oldest, then come E1, E2, E3 and E5. Newest
    // first is therefore E5, E3, E2, E1, E4, which an order by tag could not produce by chance. E1
    // carries a fraction of a second so that the reply's time format can be checked.
    Start({.sql = WithIds(R"(
INSERT INTO activity_log (id, table_name, record_id, action, old_data, new_data, cascade_data, user_id, user_name,
                          merchant_id, created_on) VALUES
  ({E1}, 'probe', {R1}, 'DELETE', '{"id": "R1", "name": "One"}', NULL, ')" + cascade + R"(',
   '01J0SEED030000000000000002', 'Alpha Staff', '01J0SEED020000000000000001', '2024-05-01 09:00:00.75'),
  ({E2}, 'probe', {R2}, 'DELETE', '{"id": "R2"}', NULL, '[]', '01J0SEED030000000000000002', 'Alpha Staff',
   '01J0SEED020000000000000001', '2024-05-01 18:00:00'),
  ({E3}, 'probe', {R3}, 'CREATE', NULL, '{"id": "R3"}', NULL, '01J0SEED030000000000000002', 'Alpha Staff',
   '01J0SEED020000000000000001', '2024-05-02 10:00:00'),
  ({E4}, 'probe', {R4}, 'DELETE', '{"id": "R4"}', NULL, '[]', '01J0SEED030000000000000003', 'Beta Staff',
   '01J0SEED020000000000000002', '2024-04-30 10:00:00'),
  ({E5}, 'probe', {R5}, 'DELETE', '{"id": "R5"}', NULL, '[]', '01J0SEED030000000000000001', 'Administrator',
   NULL, '2024-05-03 10:00:00');
)",
                          {"E1", "E2", "E3", "E4", "E5", "R1", "R2", "R3", "R4", "R5"})});
  }

  // The query is appended after an existing parameter, so it must be empty or begin with "&". The
  // status check is an EXPECT because GoogleTest's ASSERT macros cannot be used in a function that
  // returns a value.
  static std::vector<std::string> Listed(const std::string& token, const std::string& query) {
    auto reply = S().Call(token, "GET", "/activity-logs/?table_name=probe" + query);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return Column(Data(reply), "id");
  }
};

TEST_F(ActivityLogReads, FiltersAndDateBoundsNewestFirst) {
  const std::string e1 = Id("E1"), e2 = Id("E2"), e3 = Id("E3"), e4 = Id("E4"), e5 = Id("E5");
  struct Case {
    std::string query;
    std::vector<std::string> ids;
  };
  // With date_to=2024-05-01, E1 at 09:00 and E2 at 18:00 already lie past the bound, which leaves
  // E4. With date_to=2024-05-02, E3 at 10:00 that day drops out in the same way. The lower bound
  // is inclusive: date_from at 18:00:00 still returns E2, recorded at exactly that second.
  for (const Case& c : {
           Case{"", {e5, e3, e2, e1, e4}},
           Case{"&action=DELETE", {e5, e2, e1, e4}},
           Case{"&id=" + e3, {e5, e3, e2, e1, e4}},  // id filters nothing
           Case{"&action=DELETE&date_to=2024-05-01", {e4}},  // a date alone is its midnight
           Case{"&date_from=2024-05-01&date_to=2024-05-02", {e2, e1}},
           Case{"&date_from=2024-05-01%2018:00:00", {e5, e3, e2}},
           Case{"&record_id=" + Id("R3") + "&user_id=01J0SEED030000000000000002", {e3}},
           Case{std::string("&merchant_id=") + kBeta, {e4}},
           Case{"&action=UPDATE", {}},
       }) {
    EXPECT_EQ(Listed(S().admin, c.query), c.ids) << c.query;
  }
  // No match is a success with an empty array, not null and not a 404. Comparing the whole body
  // pins that form.
  EXPECT_EQ(S().Call(S().admin, "GET", "/activity-logs/?table_name=nothing").body, R"({"success":true,"data":[]})");
  // The unparsable date gets as far as PostgreSQL, whose own error text comes back with status 500
  // instead of a 400 from request validation.
  auto bad_date = S().Call(S().admin, "GET", "/activity-logs/?date_from=soon");
  EXPECT_EQ(bad_date.status, 500);
  EXPECT_NE(bad_date.body.find("invalid input syntax"), std::string::npos) << bad_date.body;
}

TEST_F(ActivityLogReads, MerchantUsersSeeOnlyTheirMerchantsEntries) {
  const std::string e1 = Id("E1"), e2 = Id("E2"), e3 = Id("E3"), e4 = Id("E4");
  EXPECT_EQ(Listed(S().alpha, ""), (std::vector<std::string>{e3, e2, e1}));
  EXPECT_EQ(Listed(S().beta, ""), (std::vector<std::string>{e4}));
  // The merchant filter narrows the caller's own scope and cannot replace it. Beta asking for
  // Alpha's entries gets an empty list, not an error.
  EXPECT_EQ(Listed(S().beta, std::string("&merchant_id=") + kAlpha), std::vector<std::string>{});

  EXPECT_EQ(S().Call(S().alpha, "GET", "/activity-logs/" + e1).status, 200);
  // E1 belongs to Alpha and E5 to no merchant. Beta gets the same 404 and text for both as for an
  // id that does not exist, so the reply does not tell that the entry is there.
  for (const std::string& hidden : {e1, Id("E5")}) {
    auto reply = S().Call(S().beta, "GET", "/activity-logs/" + hidden);
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, R"({"success":false,"message":"activity log not found"})");
  }

  // A start of 1 still returns E1, the first row by record_id, so start is not a zero-based row
  // offset here. The additional filter keeps the listing to the "probe" entries.
  const std::string body = R"({"draw":3,"start":1,"length":10,"order":[{"column":"record_id","dir":"asc"}],)"
                           R"("columns":[{"data":"table_name","searchable":true}],"additional_filter":{"table_name":"probe"}})";
  struct Case {
    const std::string* token;
    std::vector<std::string> ids;
  };
  for (const Case& c : {Case{&S().admin, {e1, e2, e3, e4, Id("E5")}}, Case{&S().alpha, {e1, e2, e3}}, Case{&S().beta, {e4}}}) {
    auto reply = S().Call(*c.token, "POST", "/activity-logs/list", body);
    ASSERT_EQ(reply.status, 200) << reply.body;
    // The count is taken after scoping: 5 for the administrator, 3 for Alpha and 1 for Beta. A
    // count over the whole table would disclose how many entries other merchants have.
    EXPECT_EQ(Data(reply)["recordsFiltered"], c.ids.size());
    EXPECT_EQ(Column(Data(reply)["data"], "id"), c.ids);
  }
  // A listing body with nothing but start is refused as malformed instead of being filled in with
  // defaults.
  EXPECT_EQ(S().Call(S().alpha, "POST", "/activity-logs/list", R"({"start":1})").body,
            R"({"success":false,"message":"Request Format request invalid"})");
  // This call goes through the plain client and passes no token, so it must stop at 401 before any
  // scoping applies.
  EXPECT_EQ(S().Api().Client().Get("/activity-logs/").status, 401);
}

TEST_F(ActivityLogReads, EntryReplyFormWithCascadeCount) {
  auto with_cascade = S().Call(S().admin, "GET", "/activity-logs/" + Id("E1"));
  ASSERT_EQ(with_cascade.status, 200) << with_cascade.body;
  const json e1 = Data(with_cascade);
  // The stored time is 09:00:00.75. The fraction is cut off, not rounded up to 09:00:01.
  EXPECT_EQ(e1["created_on"], "2024-05-01 09:00:00");
  EXPECT_EQ(e1["old_data"], R"({"id": "R1", "name": "One"})") << "the jsonb text as the database returns it";
  EXPECT_EQ(e1["cascade_count"], 5);
  // Like old_data, the cascade data is a string holding JSON text, so a client has to parse it a
  // second time.
  EXPECT_TRUE(e1["cascade_data"].is_string());

  auto without = S().Call(S().admin, "GET", "/activity-logs/" + Id("E3"));
  // Comparing the raw body also fixes the order of the members, the nulls for absent data, the
  // escaped quotes inside new_data and the absence of cascade_count for an entry without cascade
  // data.
  EXPECT_EQ(without.body, R"({"success":true,"data":{"id":")" + Id("E3") +
                              R"(","table_name":"probe","record_id":")" + Id("R3") +
                              R"(","action":"CREATE","old_data":null,"new_data":"{\"id\": \"R3\"}","cascade_data":null,)"
                              R"("user_id":"01J0SEED030000000000000002","user_name":"Alpha Staff","merchant_id":")" +
                              kAlpha + R"(","created_on":"2024-05-02 10:00:00"}})");
  // A count of zero is left out of the reply altogether, so a client must read a missing
  // cascade_count as none.
  EXPECT_FALSE(Data(S().Call(S().admin, "GET", "/activity-logs/" + Id("E2"))).contains("cascade_count")) << "[] counts 0";

  auto missing = S().Call(S().admin, "GET", "/activity-logs/" + Id("NOPE"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"success":false,"message":"activity log not found"})");
}

TEST_F(ActivityLogs, OnlyTheSuperAdministratorRevertsAndOnlyRecordedChanges) {
  auto created = S().Call(S().alpha, "POST", "/master-data/provinces/", R"({"name":"Kept"})");
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string id = Data(created)["id"];
  const std::string create_entry = EntryId(id, "CREATE");

  // Alpha created this province and can read its entry, yet may not revert it: the right depends
  // on the role and not on who made the change.
  auto refused = Revert(S().alpha, create_entry);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, R"({"success":false,"message":"only Super Admin can revert"})");
  EXPECT_EQ(S().Call(S().alpha, "GET", "/master-data/provinces/" + id).status, 200) << "nothing changed";
  // The single entry is the CREATE, so a refused attempt leaves no trace in the log.
  EXPECT_EQ(Entries(id).size(), 1u);

  // An unknown id gives 500 on this route, whereas reading an entry with the same message gives
  // 404.
  auto unknown = Revert(S().admin, Id("NOPE"));
  EXPECT_EQ(unknown.status, 500);
  EXPECT_EQ(unknown.body, R"({"success":false,"message":"activity log not found"})");

  ASSERT_EQ(Revert(S().admin, create_entry).status, 200);
  // The successful revert just above wrote a REVERT entry of its own. Passing that one back shows
  // that a revert cannot itself be undone through this route.
  auto revert_of_revert = Revert(S().admin, EntryId(id, "REVERT"));
  EXPECT_EQ(revert_of_revert.status, 500);
  EXPECT_EQ(revert_of_revert.body, R"({"success":false,"message":"unsupported action: REVERT"})");
}

TEST_F(ActivityLogs, RevertingACreateTwiceDeletesOnceAndRecordsTwice) {
  auto created = S().Call(S().alpha, "POST", "/master-data/provinces/", R"({"name":"Short Lived"})");
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string id = Data(created)["id"];
  const std::string create_entry = EntryId(id, "CREATE");

  // The first pass deletes the province. The second finds it already gone and still succeeds with
  // the same reply, so reverting a CREATE can be repeated without harm to the result.
  for (int time = 0; time < 2; ++time) {
    auto reverted = Revert(S().admin, create_entry);
    EXPECT_EQ(reverted.status, 200) << reverted.body;
    EXPECT_EQ(reverted.body, R"({"success":true,"data":{"message":"action reverted successfully"}})");
    EXPECT_EQ(S().Call(S().admin, "GET", "/master-data/provinces/" + id).status, 404);
  }
  auto entries = Entries(id);
  // One CREATE and two REVERT entries: the second pass is recorded although it had no row left to
  // delete.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1][0], "REVERT");
  EXPECT_EQ(entries[2][0], "REVERT");

  auto reply = Data(S().Call(S().admin, "GET", "/activity-logs/" + entries[2][1]));
  // The note is stored as a JSON string, not an object, so its surrounding quotes are part of the
  // returned text. It names the reverted entry by id, which is the link from a REVERT back to its
  // origin.
  EXPECT_EQ(reply["old_data"], "\"Reverted CREATE action (log_id: " + create_entry + ")\"") << "a JSON string";
  EXPECT_TRUE(reply["new_data"].is_null());
  EXPECT_TRUE(reply["cascade_data"].is_null());
  EXPECT_EQ(reply["table_name"], "province");
  // The user is the one who reverted, while the merchant is carried over from the original entry.
  // Alpha's users can therefore still find the revert within their own scope.
  EXPECT_EQ(reply["user_id"], kAdminUser);
  EXPECT_EQ(reply["user_name"], "Administrator");
  EXPECT_EQ(reply["merchant_id"], kAlpha) << "the reverted entry's merchant";
}

TEST_F(ActivityLogs, RevertingACreateWithRowsAddedBelowItIsRefusedAndDeletesNothing) {
  auto province = S().Call(S().alpha, "POST", "/master-data/provinces/", R"({"name":"Grown Since"})");
  ASSERT_EQ(province.status, 201) << province.body;
  const std::string id = Data(province)["id"];
  const std::string create_entry = EntryId(id, "CREATE");
  // These two cities refer to the province and were added after its CREATE entry, which knows
  // nothing of them. They are the "2 rows" in the expected message.
  for (const char* city : {"First Below", "Second Below"}) {
    auto added = S().Call(S().alpha, "POST", "/master-data/cities/",
                      json{{"name", city}, {"province_id", id}, {"port", "-"}});
    ASSERT_EQ(added.status, 201) << added.body;
  }

  auto refused = Revert(S().admin, create_entry);
  EXPECT_EQ(refused.status, 409) << refused.body;
  EXPECT_EQ(json::parse(refused.body)["message"],
            "cannot revert the create: 2 rows depend on this row; delete the row instead, which removes them with it "
            "and can itself be reverted");
  EXPECT_EQ(S().Call(S().admin, "GET", "/master-data/provinces/" + id).status, 200);
  // Both cities must survive as well. A refusal that came after the cascade had run would leave
  // the province check alone unable to show the loss.
  EXPECT_EQ(Query("SELECT count(*) FROM city WHERE province_id = '" + id + "'")[0][0], "2");
  EXPECT_EQ(Entries(id).size(), 1u) << "no REVERT entry";
}

TEST_F(ActivityLogs, RevertingAnUpdateWritesBackOnlyTheColumnsThatWereSet) {
  const std::string id = Id("UPD");
  // Inserting by SQL gives the row a known created_on and leaves created_by, updated_by and
  // updated_on NULL, so the old data of the coming update holds both set and NULL columns.
  support::Exec(S().Db(), "INSERT INTO province (id, name, created_on) VALUES ('" + id + "', 'Before', '2024-01-02 03:04:05')");
  ASSERT_EQ(S().Call(S().admin, "PUT", "/master-data/provinces/" + id, R"({"name":"After"})").status, 200);
  // These values are changed after the UPDATE entry was recorded. The entry still holds 2024-01-02
  // for created_on, so a revert that wrote that column back would show up as the older date.
  support::Exec(S().Db(), "UPDATE province SET created_by = '" + std::string(kAdminUser) +
                          "', created_on = '2025-06-07 08:09:10' WHERE id = '" + id + "'");
  // Taken after the PUT, as the values that updated_by and updated_on must still have once the
  // name is back to "Before".
  const auto changed = Query("SELECT updated_by, updated_on::text FROM province WHERE id = '" + id + "'");
  ASSERT_EQ(changed[0][0], kAdminUser);

  auto reverted = Revert(S().admin, EntryId(id, "UPDATE"));
  ASSERT_EQ(reverted.status, 200) << reverted.body;
  auto row = Query("SELECT name, created_by, created_on::text, updated_by, updated_on::text FROM province WHERE id = '" +
                   id + "'");
  EXPECT_EQ(row[0], (std::vector<std::string>{"Before", kAdminUser, "2025-06-07 08:09:10", changed[0][0], changed[0][1]}))
      << "columns NULL before the update keep their values; created_on and created_by are never reverted";
  EXPECT_EQ(Entries(id).back()[0], "REVERT");
}

// Entries whose undo cannot complete: the reply names the cause, every change
// of the undo is rolled back, and no "REVERT" entry is written.
TEST_F(ActivityLogs, FailedRevertChangesNothingAndRecordsNothing) {
  const std::string keep_out = Id("KEEPOUT");  // a valid row that each undo writes before failing
  const std::string province = R"({"table":"province","fk_column":"merchant_id","delete_rule":"NO ACTION",)"
                               R"("records":[{"id":")" + keep_out + R"(","name":"Must Not Stay"}]})";
  // Compared again after all the cases, to catch a city left behind by a failed undo as well as a
  // city table that is gone.
  const std::string cities = Query("SELECT count(*) FROM city")[0][0];
  struct Case {
    // An empty old_data or cascade_data stands for SQL NULL, and {ROW} in either one is replaced
    // by the id of the case's own row.
    std::string tag, table, action, old_data, cascade_data, message;
  };
  // The cases fail for different reasons: a city whose province does not exist, a column and a
  // table name containing a double quote, cascade data that is an object, missing old data, and
  // old data that is a JSON string. Names with quotes must be treated as one identifier, so
  // PostgreSQL reports them as not existing.
  for (const Case& c : {
           Case{"FK", "province", "DELETE", R"({"id":"{ROW}","name":"Orphan Parent"})",
                R"([{"table":"city","fk_column":"province_id","delete_rule":"CASCADE",)"
                R"("records":[{"id":"{ROW}","name":"Orphan","province_id":"NOWHERE"}]},)" + province + "]",
                "violates foreign key constraint"},
           Case{"COLUMN", "province", "DELETE", R"({"id":"{ROW}","na\"me":"x"})", "[" + province + "]",
                R"(column "na"me" of relation "province" does not exist)"},
           Case{"TABLE", "city\"; DROP TABLE city; --", "DELETE", R"({"id":"{ROW}"})", "[" + province + "]",
                "does not exist"},
           Case{"CASCADE", "province", "DELETE", R"({"id":"{ROW}"})", R"({"groups":[]})",
                "failed to parse cascade data: cascade data is not an array"},
           Case{"NOOLD", "province", "UPDATE", "", "", "no old data to revert"},
           Case{"NOTOBJECT", "province", "DELETE", R"("Reverted DELETE action")", "[" + province + "]",
                "failed to parse old data: a JSON string is not an object"},
       }) {
    // Separate ids per case keep one case's rows and entries out of the counts of the next.
    const std::string row = Id(c.tag), entry = Id("L" + c.tag);
    auto with_row = [&](std::string text) {
      // The search resumes at the start of the id just put in, which does not contain {ROW}, so
      // the loop ends. The 5 is the length of that marker.
      for (size_t at = text.find("{ROW}"); at != std::string::npos; at = text.find("{ROW}", at)) text.replace(at, 5, row);
      return text;
    };
    // Dollar quoting passes the quotes and backslashes of the JSON to PostgreSQL untouched, with
    // no escaping needed.
    auto literal = [&](const std::string& text) { return text.empty() ? std::string("NULL") : "$j$" + with_row(text) + "$j$"; };
    support::Exec(S().Db(), "INSERT INTO activity_log (id, table_name, record_id, action, old_data, cascade_data, user_id, "
                        "user_name) VALUES ('" + entry + "', $t$" + c.table + "$t$, '" + row + "', '" + c.action +
                            "', " + literal(c.old_data) + ", " + literal(c.cascade_data) + ", '" + kAdminUser + "', 'x')");

    auto reply = Revert(S().admin, entry);
    EXPECT_EQ(reply.status, 500) << c.tag;
    EXPECT_NE(support::Message(reply).find(c.message), std::string::npos)
        << c.tag << ": " << reply.body;
    // Neither id existed before the revert, so zero rows means that whatever the undo had written
    // was rolled back.
    EXPECT_EQ(Query("SELECT count(*) FROM province WHERE id IN ('" + keep_out + "', '" + row + "')")[0][0], "0")
        << c.tag;
    EXPECT_EQ(Entries(row).size(), 1u) << c.tag << ": no REVERT entry";
  }
  EXPECT_EQ(Query("SELECT count(*) FROM city")[0][0], cities) << "the stored table name was written as an identifier";
}

// Province RT with two cities, a district, subdistrict and postal code below
// each, two tariffs between them and their component values, and a tariff
// into RT from another province; a few columns NULL, timestamps with
// fractions, a text time column and a real.
class ProvinceRoundTrip : public ActivityLogs {
 protected:
  // Tree reads these tables. A table added to the inserted tree also needs its name here and its
  // ids in Tree, or its rows would go uncompared.
  static constexpr const char* kTables[] = {"province",    "city",          "district",     "subdistrict",
                                            "postal_code", "basic_pricing", "basic_pricing_component"};

  void SetUp() override {
    ActivityLogs::SetUp();
    // Parents come before the rows that name them, so references hold at every statement. RTB3
    // touches RT only as its destination, which means the delete and its undo must follow that
    // column too and not just the source. RTB1 and RTB2 refer to RT on both sides and through its
    // cities as well.
    support::Exec(S().Db(), WithIds(R"(
INSERT INTO province (id, name, created_by, created_on, updated_by, updated_on) VALUES
  ({RT}, 'Round Trip', '01J0SEED030000000000000001', '2024-05-01 10:20:30.123456', NULL, NULL);
INSERT INTO city (id, name, province_id, created_by, created_on, updated_on, merchant_id, port) VALUES
  ({RTC1}, 'Harbour', {RT}, '01J0SEED030000000000000001', '2024-05-01 10:20:31', '2024-05-02 11:00:00', NULL, 'Pier 1'),
  ({RTC2}, 'Hill', {RT}, NULL, '2024-05-01 10:20:32.5', NULL, '01J0SEED020000000000000001', NULL);
INSERT INTO district (id, name, province_id, city_id, created_on) VALUES
  ({RTD1}, 'Harbour East', {RT}, {RTC1}, '2024-05-01 10:20:33'),
  ({RTD2}, 'Hill Top', {RT}, {RTC2}, NULL);
INSERT INTO subdistrict (id, name, province_id, city_id, district_id) VALUES
  ({RTS1}, 'Dock', {RT}, {RTC1}, {RTD1}),
  ({RTS2}, 'Summit', {RT}, {RTC2}, {RTD2});
INSERT INTO postal_code (id, postal_code, province_id, city_id, district_id, subdistrict_id, updated_on) VALUES
  ({RTZ1}, '40135', {RT}, {RTC1}, {RTD1}, {RTS1}, '2024-05-01 10:20:30.1234+07:00'),
  ({RTZ2}, '40136', {RT}, {RTC2}, {RTD2}, {RTS2}, NULL);
INSERT INTO basic_pricing (id, province_source_id, city_source_id, district_source_id, subdistrict_source_id,
    postal_code_source_id, province_destination_id, city_destination_id, district_destination_id,
    subdistrict_destination_id, postal_code_destination_id, merchant_id, created_by, created_on, updated_on,
    package_type_id, moda_id, lead_time, minimum_weight) VALUES
  ({RTB1}, {RT}, {RTC1}, {RTD1}, {RTS1}, {RTZ1}, {RT}, {RTC2}, {RTD2}, {RTS2}, {RTZ2}, NULL,
   '01J0SEED030000000000000001', '2024-05-03 08:00:00', '2024-05-03 09:00:00.25', '01J0SEED080000000000000002',
   '01J0SEED070000000000000001', '2-3', 1.1),
  ({RTB2}, {RT}, {RTC2}, NULL, NULL, NULL, {RT}, {RTC1}, NULL, NULL, NULL, '01J0SEED020000000000000001', NULL,
   '2024-05-03 08:00:00', '2024-05-03 08:00:00', NULL, '01J0SEED070000000000000002', NULL, 0),
  ({RTB3}, '01J0SEED040000000000000001', NULL, NULL, NULL, NULL, {RT}, NULL, NULL, NULL, NULL, NULL, NULL,
   '2024-05-03 08:00:00', '2024-05-03 08:00:00', NULL, NULL, '1', 3);
INSERT INTO basic_pricing_component (id, cost_component_id, value, basic_pricing_id) VALUES
  ({RTK1}, '01J0SEED090000000000000001', '10000', {RTB1}),
  ({RTK2}, '01J0SEED090000000000000003', NULL, {RTB1}),
  ({RTK3}, '01J0SEED090000000000000001', '7500', {RTB2});
)",
                                {"RTC1", "RTC2", "RTD1", "RTD2", "RTS1", "RTS2", "RTZ1", "RTZ2", "RTB1", "RTB2", "RTB3",
                                 "RTK1", "RTK2", "RTK3", "RT"}));
  }

  // Every row of the tree, each in PostgreSQL's text form of the whole row.
  static std::vector<std::vector<std::string>> Tree() {
    // WithIds puts in quoted literals, so the list can go straight into IN (...), while Id gives
    // the bare id for use in paths and hand-quoted SQL.
    const std::string ids = WithIds("{RT}, {RTC1}, {RTC2}, {RTD1}, {RTD2}, {RTS1}, {RTS2}, {RTZ1}, {RTZ2}, {RTB1}, "
                                    "{RTB2}, {RTB3}, {RTK1}, {RTK2}, {RTK3}",
                                    {"RTC1", "RTC2", "RTD1", "RTD2", "RTS1", "RTS2", "RTZ1", "RTZ2", "RTB1", "RTB2",
                                     "RTB3", "RTK1", "RTK2", "RTK3", "RT"});
    std::string sql;
    for (const char* table : kTables) {
      if (!sql.empty()) sql += " UNION ALL ";
      // The text form of a row covers all its columns and tells NULL from an empty string, so a
      // lost fraction or a NULL restored as '' makes the comparison fail.
      sql += std::string("SELECT '") + table + "', t.id, t::text FROM " + table + " t WHERE t.id IN (" + ids + ")";
    }
    // Sorting by the id column gives two snapshots the same order, whatever order the rows were
    // restored in.
    return Query(sql + " ORDER BY 2");
  }
};

TEST_F(ProvinceRoundTrip, RevertOfTheDeletePutsBackEveryRowWithItsValues) {
  const auto before = Tree();
  // One province, two each of cities, districts, subdistricts and postal codes, three tariffs and
  // three component values: 1 + 8 + 3 + 3 = 15.
  ASSERT_EQ(before.size(), 15u);

  auto deleted = S().Call(S().admin, "DELETE", "/master-data/provinces/" + Id("RT"));
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  ASSERT_EQ(Tree().size(), 0u) << "the delete took the whole tree with it";
  const std::string delete_entry = EntryId(Id("RT"), "DELETE");
  // The 14 are the fifteen rows less the province, which is the entry's own record. The test sets
  // only a lower bound.
  EXPECT_GE(Data(S().Call(S().admin, "GET", "/activity-logs/" + delete_entry))["cascade_count"].get<int>(), 14);

  auto reverted = Revert(S().admin, delete_entry);
  ASSERT_EQ(reverted.status, 200) << reverted.body;
  // Equality with the first snapshot covers ids, references, timestamps with fractions and NULL
  // columns in one check.
  EXPECT_EQ(Tree(), before);
  auto revert_entry = Data(S().Call(S().admin, "GET", "/activity-logs/" + EntryId(Id("RT"), "REVERT")));
  EXPECT_EQ(revert_entry["old_data"], "\"Reverted DELETE action (log_id: " + delete_entry + ")\"");

  // A second revert finds the rows in place: it restores their captured
  // values rather than failing on the existing ids.
  support::Exec(S().Db(), WithIds("UPDATE city SET name = 'Renamed', port = 'Pier 9' WHERE id = {RTC1}", {"RTC1"}));
  // Changing a tariff as well as a city shows that the second revert overwrites existing rows at
  // more than one level: lead_time must go from '9' back to '2-3'.
  support::Exec(S().Db(), WithIds("UPDATE basic_pricing SET lead_time = '9' WHERE id = {RTB1}", {"RTB1"}));
  auto again = Revert(S().admin, delete_entry);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(Tree(), before);
  // The DELETE and the two reverts. The province was inserted by SQL, so it has no CREATE entry.
  EXPECT_EQ(Entries(Id("RT")).size(), 3u);
}

}  // namespace
