// Tariffs through HTTP: validation of the body with its component list, the
// component rows written and replaced with the tariff, the narrower tenant
// rules of lists and matches, and the activity-log entry of a delete.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/support/seeded_suite.h"

namespace {

using nlohmann::json;
using support::Column;
using support::Data;
using support::Message;

// The merchant id that tariffs created with the alpha token are expected to carry.
constexpr const char* kAlpha = support::seed::kAlpha;
// These ids rise in the order freight, handling, insurance; the create test relies on that to tell
// request order from sorted order.
constexpr const char* kFreight = "01J0SEED090000000000000001";
constexpr const char* kHandling = "01J0SEED090000000000000002";
constexpr const char* kInsurance = "01J0SEED090000000000000003";

// The two ends of a route at all five levels; the seed holds provinces,
// cities and districts, the fixture adds a subdistrict and a postal code each.
constexpr const char* kAreas = R"SQL(
INSERT INTO subdistrict (id, name, province_id, city_id, district_id) VALUES
  ('01J0TARF000000000000000001', 'Senayan', '01J0SEED040000000000000001', '01J0SEED050000000000000001', '01J0SEED060000000000000001'),
  ('01J0TARF000000000000000002', 'Dago', '01J0SEED040000000000000002', '01J0SEED050000000000000002', '01J0SEED060000000000000002');
INSERT INTO postal_code (id, postal_code, province_id, city_id, district_id, subdistrict_id) VALUES
  ('01J0TARF000000000000000003', '12190', '01J0SEED040000000000000001', '01J0SEED050000000000000001', '01J0SEED060000000000000001', '01J0TARF000000000000000001'),
  ('01J0TARF000000000000000004', '40135', '01J0SEED040000000000000002', '01J0SEED050000000000000002', '01J0SEED060000000000000002', '01J0TARF000000000000000002');
)SQL";

// The value is text, not a number, so tests can send an empty or an overlong one.
json Component(const std::string& cost_component_id, const std::string& value) {
  return {{"cost_component_id", cost_component_id}, {"value", value}};
}

// A valid create or update body from Jakarta Selatan to Bandung.
json TariffBody(const std::vector<json>& components = {}, const std::string& lead_time = "2-3 days") {
  // Every reference names an existing row, so a test can spoil one field and know that this field
  // caused the refusal. 1.5 is exact in binary, which keeps comparisons after a round trip exact.
  // Wrapping the vector in json() yields an array even when it is empty, so the default sends []
  // and not null.
  return {{"province_source_id", "01J0SEED040000000000000001"},
          {"city_source_id", "01J0SEED050000000000000001"},
          {"district_source_id", "01J0SEED060000000000000001"},
          {"subdistrict_source_id", "01J0TARF000000000000000001"},
          {"postal_code_source_id", "01J0TARF000000000000000003"},
          {"province_destination_id", "01J0SEED040000000000000002"},
          {"city_destination_id", "01J0SEED050000000000000002"},
          {"district_destination_id", "01J0SEED060000000000000002"},
          {"subdistrict_destination_id", "01J0TARF000000000000000002"},
          {"postal_code_destination_id", "01J0TARF000000000000000004"},
          {"package_type_id", "01J0SEED080000000000000002"},
          {"moda_id", "01J0SEED070000000000000001"},
          {"lead_time", lead_time},
          {"minimum_weight", 1.5},
          {"components", json(components)}};
}

// The tests share one database and leave their tariffs behind, so they look for their own ids or
// compare counts instead of expecting a fixed list.
class Tariffs : public support::SeededSuite<> {
 protected:
  // The added areas point at provinces, cities and districts of the seed, so the seed is left
  // switched on here. The extra user belongs to no merchant.
  static void SetUpTestSuite() {
    Start({.sql = std::string(kAreas) +
                  support::seed::UserWithoutMerchant("01J0TARF030000000000000001", "Loose", "loose@tariff.local")});
  }

  // Creates a tariff as `token`'s user and returns the reply's data.
  static json Create(const std::string& token, const std::vector<json>& components = {}) {
    // A fatal assertion cannot be used in a function that returns a value, so a failed create is
    // reported here and the test carries on with whatever the reply holds.
    auto reply = S().Call(token, "POST", "/basic-pricings/", TariffBody(components));
    EXPECT_EQ(reply.status, 201) << reply.body;
    return Data(reply);
  }
  // The tariff with its components in id order: lists read them in the
  // database's order, which no query fixes.
  static json ByComponentId(json tariff) {
    // The tariff is taken by value, so sorting leaves the caller's copy in its original order.
    std::sort(tariff["components"].begin(), tariff["components"].end(),
              [](const json& a, const json& b) { return a["id"] < b["id"]; });
    return tariff;
  }
};

TEST_F(Tariffs, CreateRejectsBadBodiesAndTouchesNothing) {
  // Taken before the first request and compared after the last, so one check covers the rejected
  // bodies of both tables.
  const int64_t before = support::Count(S().Db(), "basic_pricing");
  // The key is the full path and the field only its last part. For a nested error they differ: key
  // "Components[1].CostComponentID" goes with field "CostComponentID".
  const auto line = [](const std::string& key, const std::string& field) {
    return "Key: 'CreateBasicPricingRequest." + key + "' Error:Field validation for '" + field +
           "' failed on the 'required' tag";
  };
  // A missing list and a null list give the same message. An empty list is different: it is valid
  // and creates a tariff without components.
  json missing = TariffBody();
  missing.erase("components");
  json null_list = TariffBody();
  null_list["components"] = nullptr;
  json zero_weight = TariffBody();
  // The required rule treats zero as absent, so a weight of 0 gets the same kind of message as a
  // missing one.
  zero_weight["minimum_weight"] = 0;
  const struct {
    json body;
    std::string message;
  } cases[] = {
      {missing, line("Components", "Components")},
      {null_list, line("Components", "Components")},
      {zero_weight, line("MinimumWeight", "MinimumWeight")},
      {TariffBody({Component(kFreight, "1"), json{{"value", "2"}}}),
       line("Components[1].CostComponentID", "CostComponentID")},
  };
  for (const auto& c : cases) {
    auto reply = S().Call(S().admin, "POST", "/basic-pricings/", c.body.dump());
    EXPECT_EQ(reply.status, 400) << c.body;
    EXPECT_EQ(Message(reply), c.message);
  }

  // A reference that names no row is refused before anything is written; a
  // value too long for its column fails the insert, which rolls back. Neither
  // is logged.
  json unknown_moda = TariffBody({Component(kFreight, "1")});
  unknown_moda["moda_id"] = "01J0NOPE000000000000000000";
  // The unknown id comes second, so checking just the first component would not be enough to
  // refuse this body.
  const json unknown_component = TariffBody({Component(kFreight, "1"), Component("01J0NOPE000000000000000000", "2")});
  // An empty message marks a case whose wording is not pinned: the text of the failed insert only
  // has to be non-empty.
  const struct {
    json body;
    int status;
    std::string message;
  } refused[] = {
      {unknown_moda, 400, "moda not found"},
      {unknown_component, 400, "cost component not found"},
      {TariffBody({}, "eleven days"), 500, ""},
  };
  for (const auto& c : refused) {
    auto reply = S().Call(S().admin, "POST", "/basic-pricings/", c.body.dump());
    EXPECT_EQ(reply.status, c.status) << c.body;
    if (c.message.empty()) {
      EXPECT_FALSE(Message(reply).empty());
    } else {
      EXPECT_EQ(Message(reply), c.message);
    }
  }
  EXPECT_EQ(support::Count(S().Db(), "basic_pricing"), before);
  // The overlong lead time is the one case that gets as far as the insert, and its value is unique
  // to this test, so a log entry left by it would be found.
  EXPECT_EQ(support::Count(S().Db(), "activity_log",
                           "table_name = 'basic_pricing' AND action = 'CREATE' AND new_data->>'lead_time' = 'eleven days'"),
            0);
}

// Its tariff would be shared, which only the super-administrator may create.
TEST_F(Tariffs, MerchantUserWithoutMerchantCannotCreate) {
  // The user logs in normally, so the 403 below is about the missing merchant and not about the
  // session.
  const std::string loose = S().Login("loose@tariff.local", support::seed::kStaffPassword);
  const int64_t before = support::Count(S().Db(), "basic_pricing");
  auto refused = S().Call(loose, "POST", "/basic-pricings/", TariffBody({Component(kFreight, "1")}));
  EXPECT_EQ(refused.status, 403) << refused.body;
  EXPECT_EQ(Message(refused),
            "Forbidden: only the super-administrator creates shared rows, and this user has no merchant");
  // The same user gets 400 for an incomplete body, which shows that validation runs before the
  // permission check.
  json bad = TariffBody();
  bad.erase("components");
  EXPECT_EQ(S().Call(loose, "POST", "/basic-pricings/", bad.dump()).status, 400) << "binding comes first";
  EXPECT_EQ(support::Count(S().Db(), "basic_pricing"), before);
  // Shared tariffs do not show up for this user either. The list is an empty array, not null and
  // not an error.
  EXPECT_EQ(Data(S().Call(loose, "GET", "/basic-pricings/")), json::array());
}

TEST_F(Tariffs, CreateStoresTheTariffWithItsComponentsInRequestOrder) {
  // The administrator's tariff has a null merchant_id, which is what makes it shared.
  auto empty = S().Call(S().admin, "POST", "/basic-pricings/", TariffBody());
  ASSERT_EQ(empty.status, 201) << empty.body;
  const json shared = Data(empty);
  const std::string id = shared["id"];
  // The whole body is compared as text, which also pins the order of the keys, the null merchant
  // and the empty components array.
  EXPECT_EQ(empty.body,
            R"({"success":true,"data":{"id":")" + id +
                R"(","province_source_id":"01J0SEED040000000000000001","city_source_id":"01J0SEED050000000000000001",)"
                R"("district_source_id":"01J0SEED060000000000000001","subdistrict_source_id":"01J0TARF000000000000000001",)"
                R"("postal_code_source_id":"01J0TARF000000000000000003","province_destination_id":"01J0SEED040000000000000002",)"
                R"("city_destination_id":"01J0SEED050000000000000002","district_destination_id":"01J0SEED060000000000000002",)"
                R"("subdistrict_destination_id":"01J0TARF000000000000000002",)"
                R"("postal_code_destination_id":"01J0TARF000000000000000004","package_type_id":"01J0SEED080000000000000002",)"
                R"("moda_id":"01J0SEED070000000000000001","lead_time":"2-3 days","minimum_weight":1.5,)"
                R"("merchant_id":null,"components":[]}})");
  EXPECT_EQ(support::Count(S().Db(), "basic_pricing_component", "basic_pricing_id = '" + id + "'"), 0);

  // The components are sent as insurance, freight, handling, which is not the order of their ids.
  // A reply sorted by cost component would put freight first and fail.
  const json own = Create(S().alpha, {Component(kInsurance, "0.2"), Component(kFreight, ""), Component(kHandling, "5")});
  EXPECT_EQ(own["merchant_id"], kAlpha);
  ASSERT_EQ(own["components"].size(), 3u);
  EXPECT_EQ(own["components"][0]["cost_component_id"], kInsurance);
  EXPECT_EQ(own["components"][1]["value"], "");
  EXPECT_EQ(own["components"][2]["value"], "5");
  // The IS NULL column is selected beside the value so that an empty text and a null can be told
  // apart.
  const auto stored = support::Query(S().Db(), "SELECT id, cost_component_id, value IS NULL, value FROM basic_pricing_component "
                                           "WHERE basic_pricing_id = '" + own["id"].get<std::string>() + "' ORDER BY id");
  ASSERT_EQ(stored.size(), 3u);
  for (const json& component : own["components"]) {
    // Rows are matched by component id, because id order in the table need not be the order of the
    // request.
    const auto row = std::find_if(stored.begin(), stored.end(), [&](const auto& r) { return r[0] == component["id"]; });
    ASSERT_NE(row, stored.end()) << component;
    EXPECT_EQ((*row)[1], component["cost_component_id"]);
    EXPECT_EQ((*row)[2], "f") << "an empty value is stored as empty text";
    EXPECT_EQ((*row)[3], component["value"]);
  }

  // The ? operator asks whether a JSON object has a key, so "f" means the log entry of a create
  // leaves the components out.
  auto logged = support::Query(S().Db(), "SELECT new_data->>'minimum_weight', new_data ? 'components', merchant_id "
                                     "FROM activity_log WHERE action = 'CREATE' AND record_id = '" +
                                         own["id"].get<std::string>() + "'");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], (std::vector<std::string>{"1.5", "f", kAlpha}));
}

TEST_F(Tariffs, UpdateRewritesTheRowAndReplacesTheComponents) {
  const json created = Create(S().alpha, {Component(kFreight, "100"), Component(kHandling, "7")});
  const std::string id = created["id"];
  // Read as text before the update, so that it can be compared exactly afterwards.
  const std::string created_on = support::Scalar(S().Db(), "SELECT created_on::text FROM basic_pricing WHERE id = '" + id + "'");

  // Two components are repeated unchanged and a third is added, which shows whether unchanged ones
  // keep their rows.
  json body = TariffBody({Component(kFreight, "100"), Component(kHandling, "7"), Component(kInsurance, "")}, "4 days");
  body["minimum_weight"] = 2.25;
  auto reply = S().Call(S().alpha, "PUT", "/basic-pricings/" + id, body.dump());
  ASSERT_EQ(reply.status, 200) << reply.body;
  const json updated = Data(reply);
  EXPECT_EQ(updated["id"], id);
  EXPECT_EQ(updated["lead_time"], "4 days");
  EXPECT_EQ(updated["minimum_weight"], 2.25);
  EXPECT_EQ(updated["merchant_id"], kAlpha);
  ASSERT_EQ(updated["components"].size(), 3u);
  EXPECT_EQ(updated["components"][0]["value"], "100");

  std::vector<std::string> before = Column(created["components"], "id");
  std::vector<std::string> after = Column(updated["components"], "id");
  // No old id may survive, even for freight with the same value of 100: an update replaces the
  // whole set instead of comparing it. Callers cannot keep component ids across an update.
  for (const std::string& old_id : before) {
    EXPECT_EQ(std::find(after.begin(), after.end(), old_id), after.end()) << "unchanged values get new rows too";
  }
  const auto stored = support::Query(S().Db(), "SELECT id FROM basic_pricing_component WHERE basic_pricing_id = '" + id +
                                               "' ORDER BY id");
  std::vector<std::string> stored_ids;
  for (const auto& row : stored) stored_ids.push_back(row[0]);
  // The reply follows the request's order while the query sorts by id, so the reply's ids are
  // sorted before the two are compared.
  std::sort(after.begin(), after.end());
  // Equality of the full lists also shows that no row of the old set is left behind.
  EXPECT_EQ(stored_ids, after);

  const auto row = support::Query(S().Db(), "SELECT created_by, created_on::text, updated_by, merchant_id FROM basic_pricing "
                                        "WHERE id = '" + id + "'");
  // The creator and the creation time survive the rewrite. Both user columns hold the same id
  // because the same user created and updated the tariff.
  EXPECT_EQ(row[0], (std::vector<std::string>{"01J0SEED030000000000000002", created_on, "01J0SEED030000000000000002",
                                              kAlpha}));

  // A failing component insert rolls the tariff's own update back as well.
  json bad = TariffBody({Component(kFreight, std::string(256, '9'))}, "9 days");
  EXPECT_EQ(S().Call(S().alpha, "PUT", "/basic-pricings/" + id, bad.dump()).status, 500);
  const json reread = Data(S().Call(S().alpha, "GET", "/basic-pricings/" + id));
  EXPECT_EQ(reread["lead_time"], "4 days");
  EXPECT_EQ(reread["components"].size(), 3u);

  // Exactly one entry is expected, so the update that was rolled back must not have been logged.
  auto logged = support::Query(S().Db(), "SELECT old_data->>'lead_time', new_data->>'lead_time' FROM activity_log "
                                     "WHERE action = 'UPDATE' AND record_id = '" + id + "'");
  EXPECT_EQ(logged, (std::vector<std::vector<std::string>>{{"2-3 days", "4 days"}}));
}

TEST_F(Tariffs, MerchantsListAndMatchOnlyTheirOwnButReadSharedById) {
  // One tariff per kind of owner: shared, the caller's own and another merchant's. The checks
  // below ask for each of them by every way of reading.
  const json shared = Create(S().admin, {Component(kFreight, "1")});
  const json alpha = Create(S().alpha);
  const json beta = Create(S().beta);
  const std::string shared_id = shared["id"], alpha_id = alpha["id"], beta_id = beta["id"];

  // Earlier tests may have left tariffs of this merchant, so each row's owner is checked and not
  // the number of rows.
  auto listed = Data(S().Call(S().alpha, "GET", "/basic-pricings/"));
  ASSERT_FALSE(listed.empty());
  for (const auto& row : listed) EXPECT_EQ(row["merchant_id"], kAlpha) << row;
  EXPECT_EQ(Column(Data(S().Call(S().alpha, "GET", "/basic-pricings/?id=" + alpha_id)), "id"), std::vector<std::string>{alpha_id});
  // Filtering the list by a shared id finds nothing, although the same id can be read directly
  // further down.
  EXPECT_EQ(Data(S().Call(S().alpha, "GET", "/basic-pricings/?id=" + shared_id)), json::array());
  EXPECT_EQ(Column(Data(S().Call(S().admin, "GET", "/basic-pricings/?id=" + beta_id)), "id"), std::vector<std::string>{beta_id});

  // A length of 1000 keeps the suite's tariffs on one page, so an absent id means it was filtered
  // out and not moved to a later page.
  const std::string listing = R"({"draw":1,"start":0,"length":1000,"columns":[{"data":"id"}]})";
  auto page = Data(S().Call(S().alpha, "POST", "/basic-pricings/list", listing));
  std::vector<std::string> paged = Column(page["data"], "id");
  EXPECT_NE(std::find(paged.begin(), paged.end(), alpha_id), paged.end());
  EXPECT_EQ(std::find(paged.begin(), paged.end(), shared_id), paged.end());
  EXPECT_EQ(std::find(paged.begin(), paged.end(), beta_id), paged.end());
  auto all = Column(Data(S().Call(S().admin, "POST", "/basic-pricings/list", listing))["data"], "id");
  EXPECT_NE(std::find(all.begin(), all.end(), shared_id), all.end());

  const auto match = [](const std::string& token, const std::string& id) {
    return S().Call(token, "POST", "/basic-pricings/match", json{{"id", id}}.dump());
  };
  auto own_match = match(S().alpha, alpha_id);
  ASSERT_EQ(own_match.status, 200) << own_match.body;
  // This tariff has no components, so the comparison does not depend on the order in which they
  // are read.
  EXPECT_EQ(Data(own_match), alpha);
  EXPECT_EQ(match(S().admin, shared_id).status, 200);
  // A shared, a foreign and a nonexistent id get the same reply, so a merchant cannot tell from it
  // whether the tariff exists.
  for (const std::string& id : {shared_id, beta_id, std::string("01J0NOPE000000000000000000")}) {
    auto refused = match(S().alpha, id);
    EXPECT_EQ(refused.status, 404) << id;
    EXPECT_EQ(refused.body, R"({"success":false,"message":"basic pricing not found"})");
  }
  EXPECT_EQ(S().Call(S().alpha, "POST", "/basic-pricings/match", "").status, 400);
  EXPECT_EQ(Message(S().Call(S().alpha, "POST", "/basic-pricings/match", "{}")),
            "Key: 'BasicPricingMatchRequest.ID' Error:Field validation for 'ID' failed on the 'required' tag");

  // Reading by id is the wider rule: shared tariffs are included, while another merchant's still
  // answers 404.
  auto by_id = S().Call(S().alpha, "GET", "/basic-pricings/" + shared_id);
  ASSERT_EQ(by_id.status, 200) << by_id.body;
  EXPECT_EQ(Data(by_id), shared);
  auto foreign = S().Call(S().alpha, "GET", "/basic-pricings/" + beta_id);
  EXPECT_EQ(foreign.status, 404);
  EXPECT_EQ(foreign.body, R"({"success":false,"message":"basic pricing not found"})");

  // Being readable does not make a shared tariff writable. Both methods answer 500 with "record
  // not found", the same reply as deleting a tariff that is already gone.
  for (const char* method : {"PUT", "DELETE"}) {
    auto reply = S().Call(S().alpha, method, "/basic-pricings/" + shared_id, TariffBody());
    EXPECT_EQ(reply.status, 500) << method;
    EXPECT_EQ(Message(reply), "record not found");
  }
  // The refused update carried an empty component list, so a surviving component shows that the
  // replacement did not run before the ownership check.
  EXPECT_EQ(support::Count(S().Db(), "basic_pricing_component", "basic_pricing_id = '" + shared_id + "'"), 1);
}

TEST_F(Tariffs, EveryRouteIsBehindTheGroupsGuard) {
  // The id "x" names no tariff. The guard has to answer first, so a 404 or 500 here would mean the
  // request got past it.
  const struct {
    const char* method;
    std::string path;
  } routes[] = {{"GET", "/basic-pricings/"},       {"POST", "/basic-pricings/list"}, {"GET", "/basic-pricings/x"},
                {"POST", "/basic-pricings/match"}, {"POST", "/basic-pricings/"},     {"PUT", "/basic-pricings/x"},
                {"DELETE", "/basic-pricings/x"}};
  for (const auto& route : routes) {
    auto reply = S().Api().Client().Send(route.method, route.path, "{}");
    EXPECT_EQ(reply.status, 401) << route.method << " " << route.path;
    EXPECT_EQ(reply.body, R"({"success":false,"message":"Unauthorized"})");
  }
  // Sent with a token, the path without its trailing slash is redirected and not served directly.
  EXPECT_EQ(S().Call(S().alpha, "GET", "/basic-pricings").status, 301);
}

TEST_F(Tariffs, ListAllIsOrderedByIdWithEachTariffsOwnComponents) {
  // The tariff without components is created between two that have some, so components attached to
  // the wrong tariff would show in the comparison.
  const json first = Create(S().beta, {Component(kFreight, "1"), Component(kHandling, "2")});
  const json bare = Create(S().beta);
  const json last = Create(S().beta, {Component(kInsurance, "3")});
  auto reply = S().Call(S().beta, "GET", "/basic-pricings/");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const json rows = Data(reply);
  std::vector<std::string> ids = Column(rows, "id");
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  for (const json& expected : {first, bare, last}) {
    // The merchant may own tariffs from other tests, so each expected one is looked up by id.
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const json& r) { return r["id"] == expected["id"]; });
    ASSERT_NE(found, rows.end());
    // Both sides are put in component id order first, since the create reply keeps the request's
    // order and the list promises none.
    EXPECT_EQ(ByComponentId(*found), ByComponentId(expected));
  }
}

TEST_F(Tariffs, DeleteLogsTheTariffWithItsComponentsThenRemovesBoth) {
  // The create reply is kept because it is the only record of the component ids once the rows are
  // gone.
  const json tariff = Create(S().alpha, {Component(kFreight, "10"), Component(kHandling, "")});
  const std::string id = tariff["id"];
  auto reply = S().Call(S().alpha, "DELETE", "/basic-pricings/" + id);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, R"({"success":true,"data":{"message":"basic pricing deleted"}})");
  EXPECT_EQ(support::Count(S().Db(), "basic_pricing", "id = '" + id + "'"), 0);
  EXPECT_EQ(support::Count(S().Db(), "basic_pricing_component", "basic_pricing_id = '" + id + "'"), 0);

  auto entry = support::Query(S().Db(), "SELECT old_data->>'id', old_data->>'lead_time', merchant_id, cascade_data::text "
                                    "FROM activity_log WHERE action = 'DELETE' AND record_id = '" + id + "'");
  ASSERT_EQ(entry.size(), 1u);
  EXPECT_EQ(entry[0][0], id);
  EXPECT_EQ(entry[0][1], "2-3 days");
  EXPECT_EQ(entry[0][2], kAlpha);
  std::set<std::string> captured;
  // The cascade data is a list of groups, one per table entry, each with its linking column and
  // its records. Groups of other tables are skipped, so adding one would not break this test.
  for (const json& group : json::parse(entry[0][3])) {
    if (group["table"] != "basic_pricing_component") continue;
    EXPECT_EQ(group["fk_column"], "basic_pricing_id");
    for (const json& record : group["records"]) captured.insert(record["id"].get<std::string>());
  }
  const std::vector<std::string> ids = Column(tariff["components"], "id");
  // Sets are compared, so the order of the captured records does not matter, but a missing or
  // foreign component fails the test.
  EXPECT_EQ(captured, std::set<std::string>(ids.begin(), ids.end()));

  // A repeated delete is not treated as success: the row is no longer found and the reply is an
  // error.
  auto again = S().Call(S().alpha, "DELETE", "/basic-pricings/" + id);
  EXPECT_EQ(again.status, 500);
  EXPECT_EQ(Message(again), "record not found");
}

}  // namespace
