// What every master-data resource shares, as one suite over the resources: the
// round trip of create, read, update and delete for the super-administrator
// and a merchant user, the tenant rule, the reply and listing forms, the
// required members, the texts and the activity-log entries; and the route
// table of /master-data.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/seeded_suite.h"

namespace {

using nlohmann::json;
using support::Data;
using support::Message;
namespace seed = support::seed;

// The create and the update body of PostalCode both name this subdistrict, which is why MasterData
// starts its service with the seed's GunungSubdistrict SQL.
constexpr const char* kSubdistrict = seed::kGunungSubdistrict;

// One entry drives every MasterData test, so a further resource is covered by a further entry in
// Resources() and no new test code. The entries are written positionally there, so a member added
// or moved here shifts the values of all of them.
struct Resource {
  std::string label;
  std::string path;      // the group, with its trailing slash
  std::string name;      // in "... not found" and "... deleted"
  std::string table;     // in the activity log
  // Must begin with the six letters "Create": the test of missing members replaces exactly these
  // to get the name of the update record.
  std::string requests;  // the create request record, as validation texts name it
  // Complete and valid as it stands. Each member is expected back with the same value in the
  // create reply and in the read by id, so values are written in the form the service answers,
  // such as "5000" as a string for a cost component.
  json create;
  // Also complete, since PUT insists on the same required members as POST. It has to differ from
  // the create body somewhere, or the check after the update could not tell a change from a row
  // left alone.
  json update;
  // The create body's members, each with the request member that a refusal names.
  std::vector<std::pair<std::string, std::string>> required;
  // Compared in order, so this is the sequence in which the create and update replies write their
  // members.
  std::vector<std::string> reply_keys;
  // Compared as a set, so the order here does not matter, but one key too many or too few fails.
  std::vector<std::string> listing_keys;
  // Members of the read-by-id form that hold a nested (never loaded) row.
  std::set<std::string> nested;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Resource. Without it a failing parameter is printed as raw bytes.
void PrintTo(const Resource& resource, std::ostream* out) { *out << resource.label; }

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<Resource>& Resources() {
  static const std::vector<Resource> resources = {
      {"City",
       "/master-data/cities/",
       "city",
       "city",
       "CreateCityRequest",
       {{"name", "Depok"}, {"province_id", seed::kJawaBaratProvince}, {"port", "None"}},
       {{"name", "Kota Depok"}, {"province_id", seed::kJakartaProvince}, {"port", "Dry port"}},
       {{"name", "Name"}, {"province_id", "ProvinceID"}, {"port", "Port"}},
       {"id", "name", "province_id", "merchant_id", "port"},
       {"name", "province_name", "province_id", "merchant_id", "id"},
       {"province_relation", "users_relation"}},
      {"District",
       "/master-data/districts/",
       "district",
       "district",
       "CreateDistrictRequest",
       {{"name", "Cilandak"}, {"province_id", seed::kJakartaProvince}, {"city_id", seed::kJakartaSelatanCity}},
       {{"name", "Sukajadi"}, {"province_id", seed::kJawaBaratProvince}, {"city_id", seed::kBandungCity}},
       {{"name", "Name"}, {"province_id", "ProvinceID"}, {"city_id", "CityID"}},
       {"id", "name", "province_id", "city_id", "merchant_id"},
       {"name", "city_name", "province_name", "province_id", "city_id", "merchant_id", "id"},
       {"city_relation", "province_relation", "users_relation"}},
      {"Subdistrict",
       "/master-data/subdistricts/",
       "subdistrict",
       "subdistrict",
       "CreateSubdistrictRequest",
       {{"name", "Gandaria"},
        {"province_id", seed::kJakartaProvince},
        {"city_id", seed::kJakartaSelatanCity},
        {"district_id", seed::kKebayoranDistrict}},
       {{"name", "Dago"},
        {"province_id", seed::kJawaBaratProvince},
        {"city_id", seed::kBandungCity},
        {"district_id", seed::kCoblongDistrict}},
       {{"name", "Name"}, {"province_id", "ProvinceID"}, {"city_id", "CityID"}, {"district_id", "DistrictID"}},
       {"id", "name", "province_id", "city_id", "district_id", "merchant_id"},
       {"name", "district_name", "city_name", "province_name", "province_id", "city_id", "district_id", "merchant_id",
        "id"},
       {"city_relation", "district_relation", "province_relation", "users_relation"}},
      {"PostalCode",
       "/master-data/postal-codes/",
       "postal code",
       "postal_code",
       "CreatePostalCodeRequest",
       {{"postal_code", "12140"},
        {"province_id", seed::kJakartaProvince},
        {"city_id", seed::kJakartaSelatanCity},
        {"district_id", seed::kKebayoranDistrict},
        {"subdistrict_id", kSubdistrict}},
       {{"postal_code", "12150"},
        {"province_id", seed::kJakartaProvince},
        {"city_id", seed::kJakartaSelatanCity},
        {"district_id", seed::kKebayoranDistrict},
        {"subdistrict_id", kSubdistrict}},
       {{"postal_code", "PostalCode"},
        {"province_id", "ProvinceID"},
        {"city_id", "CityID"},
        {"district_id", "DistrictID"},
        {"subdistrict_id", "SubdistrictID"}},
       {"id", "postal_code", "province_id", "city_id", "district_id", "subdistrict_id", "merchant_id"},
       {"postal_code", "subdistrict_name", "district_name", "city_name", "province_name", "province_id", "city_id",
        "district_id", "subdistrict_id", "merchant_id", "id"},
       {"city_relation", "district_relation", "province_relation", "subdistrict_relation", "users_relation"}},
      {"Moda",
       "/master-data/modas/",
       "moda",
       "moda",
       "CreateModaRequest",
       {{"name", "Rail"}},
       {{"name", "Rail freight"}},
       {{"name", "Name"}},
       {"id", "name", "merchant_id"},
       {"name", "merchant_id", "id"},
       {}},
      {"PackageType",
       "/master-data/package-types/",
       "package type",
       "package_type",
       "CreatePackageTypeRequest",
       {{"name", "Crate"}},
       {{"name", "Wooden crate"}},
       {{"name", "Name"}},
       {"id", "name", "merchant_id"},
       {"name", "merchant_id", "id"},
       {}},
      {"CostComponent",
       "/master-data/cost-components/",
       "cost component",
       "cost_component",
       "CreateCostComponentRequest",
       {{"name", "Packing"}, {"code", "PCK"}, {"value", "5000"}, {"component_type", 0}, {"unit_type", 0}},
       {{"name", "Packing fee"}, {"code", "PKF"}, {"value", "7500"}, {"component_type", 1}, {"unit_type", 1}},
       {{"name", "Name"}, {"code", "Code"}, {"value", "Value"}},
       {"id", "name", "code", "inc", "value", "component_type", "unit_type", "merchant_id"},
       {"name", "code", "inc", "value", "component_type", "merchant_id", "id"},
       {"users_relation"}},
  };
  return resources;
}

// The keys of the reply's data object in the order the reply writes them.
std::vector<std::string> Keys(const support::HttpReply& reply) {
  // The plain json type keeps its object keys sorted by name, which would hide the order the
  // service wrote. The ordered variant keeps the order of the text. The reply must hold a data
  // object, as indexing a const document with a missing key is undefined, so callers check the
  // status first.
  const nlohmann::ordered_json envelope = nlohmann::ordered_json::parse(reply.body);
  std::vector<std::string> keys;
  for (const auto& [key, value] : envelope["data"].items()) keys.push_back(key);
  return keys;
}

// Drops the order on purpose, for comparisons where only the presence of the keys counts.
std::set<std::string> KeySet(const json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

// GoogleTest runs SetUpTestSuite once for the whole instantiation, not once per resource. Rows
// that a test creates and does not delete therefore remain for the tests after it, which is why
// the tests look rows up by id and do not count a whole table.
class MasterData : public support::SeededSuite<::testing::TestWithParam<Resource>> {
 protected:
  static void SetUpTestSuite() { Start({.sql = seed::GunungSubdistrict()}); }

  const Resource& R() const { return GetParam(); }

  // Creates a row of the resource as the given caller and returns its id.
  std::string Create(const std::string& token) {
    auto created = S().Call(token, "POST", R().path, R().create);
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed create is
    // recorded here and the caller goes on.
    EXPECT_EQ(created.status, 201) << created.body;
    // An object without an id gives an empty string, which makes the caller's later checks fail
    // instead of throwing here.
    return Data(created).value("id", std::string());
  }
};

// Takes one row through its whole life, first as the super-administrator and then as a user of
// Alpha. Each step works on the id from the create reply, so the two passes do not disturb each
// other, and the log query at the end sees only the entries of its own pass.
TEST_P(MasterData, CreateReadUpdateAndDeleteAsEitherKindOfCaller) {
  for (const std::string* token : {&S().admin, &S().alpha}) {
    // The loop runs over addresses, so comparing pointers tells which caller it is without
    // comparing token texts.
    const bool admin = token == &S().admin;
    SCOPED_TRACE(admin ? "super-administrator" : "merchant user");

    auto created = S().Call(*token, "POST", R().path, R().create);
    ASSERT_EQ(created.status, 201) << created.body;
    const json reply = Data(created);
    EXPECT_EQ(Keys(created), R().reply_keys);
    const std::string id = reply["id"];
    EXPECT_EQ(id.size(), 26u);
    // A null merchant marks a shared row. The merchant user never sends a merchant_id, so the
    // service has to take Alpha from the session.
    EXPECT_EQ(reply["merchant_id"], admin ? json(nullptr) : json(seed::kAlpha));
    // Only the members that were sent are compared. Members the service adds, such as inc of a
    // cost component, are covered by the key check alone.
    for (const auto& [key, value] : R().create.items()) EXPECT_EQ(reply[key], value) << key;

    auto read = S().Call(*token, "GET", R().path + id);
    ASSERT_EQ(read.status, 200) << read.body;
    const json row = Data(read);
    EXPECT_EQ(row["id"], id);
    for (const auto& [key, value] : R().create.items()) EXPECT_EQ(row[key], value) << key;
    // Collects the members whose value is an object. Relations written as null are not collected,
    // so the comparison below fails both when an expected nested row turns null and when an
    // unexpected one appears.
    std::set<std::string> nested;
    for (const auto& [key, value] : row.items()) {
      if (value.is_object()) {
        nested.insert(key);
        EXPECT_EQ(value["id"], "") << key << " is the empty form of its row, never loaded";
      }
    }
    EXPECT_EQ(nested, R().nested);
    // Holds in the merchant's pass too, where merchant_id is set: the relation is not filled from
    // it.
    EXPECT_EQ(row["merchant_relation"], nullptr);

    auto updated = S().Call(*token, "PUT", R().path + id, R().update);
    ASSERT_EQ(updated.status, 200) << updated.body;
    EXPECT_EQ(Keys(updated), R().reply_keys);
    for (const auto& [key, value] : R().update.items()) EXPECT_EQ(Data(updated)[key], value) << key;
    // The list filtered by id returns an array of one row, equal to the update reply. This shows
    // that the update was stored and that both use the same members. The json comparison ignores
    // key order.
    EXPECT_EQ(Data(S().Call(*token, "GET", R().path + "?id=" + id)), json::array({Data(updated)}));

    auto deleted = S().Call(*token, "DELETE", R().path + id);
    ASSERT_EQ(deleted.status, 200) << deleted.body;
    EXPECT_EQ(deleted.body, R"({"success":true,"data":{"message":")" + R().name + R"( deleted"}})");
    auto gone = S().Call(*token, "GET", R().path + id);
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.body, R"({"success":false,"message":")" + R().name + R"( not found"})");
    // Reading a deleted row gives 404 with the resource's name, while deleting it again gives 500
    // with a general text. The two forms are different on purpose of this check, so neither may be
    // swapped for the other.
    auto again = S().Call(*token, "DELETE", R().path + id);
    EXPECT_EQ(again.status, 500);
    EXPECT_EQ(Message(again), "record not found");

    auto entries = support::Query(S().Db(),
                                  "SELECT action, table_name, coalesce(merchant_id, '') FROM activity_log "
                                  "WHERE record_id = '" +
                                      id + "' ORDER BY created_on");
    // The query turns a NULL merchant into an empty string, so the super-administrator's entries
    // are expected with "".
    const std::string merchant = admin ? "" : seed::kAlpha;
    const std::vector<std::vector<std::string>> expected = {
        {"CREATE", R().table, merchant}, {"UPDATE", R().table, merchant}, {"DELETE", R().table, merchant}};
    // Exactly three entries: the second delete, which found no row, must not leave a fourth.
    EXPECT_EQ(entries, expected);
  }
}

// Sets up one shared row and one of Alpha, then tries them from three sides: Alpha on the shared
// row, Beta on Alpha's row, and the super-administrator on Alpha's row.
TEST_P(MasterData, MerchantsSeeSharedRowsButWriteOnlyTheirOwn) {
  const std::string shared = Create(S().admin);
  const std::string own = Create(S().alpha);

  EXPECT_EQ(S().Call(S().alpha, "GET", R().path + shared).status, 200);
  // The update body goes along with DELETE as well, so that one loop serves both methods.
  for (const char* method : {"PUT", "DELETE"}) {
    // Alpha can read this row, as just shown, yet a write answers as if it did not exist.
    auto refused = S().Call(S().alpha, method, R().path + shared, R().update);
    EXPECT_EQ(refused.status, 500) << method;
    EXPECT_EQ(Message(refused), "record not found") << method;
    EXPECT_EQ(Message(S().Call(S().beta, method, R().path + own, R().update)), "record not found") << method;
  }
  EXPECT_EQ(S().Call(S().beta, "GET", R().path + own).status, 404);
  // The same hidden row is a 404 when read by id but an empty array in the list, because there the
  // id is only a filter.
  EXPECT_EQ(Data(S().Call(S().beta, "GET", R().path + "?id=" + own)), json::array());
  // The merchant_id filter narrows what the caller may see and cannot widen it: Alpha asking for
  // Beta's rows gets nothing, not even the shared ones.
  EXPECT_EQ(Data(S().Call(S().alpha, "GET", R().path + "?merchant_id=" + seed::kBeta)), json::array());
  EXPECT_EQ(Data(S().Call(S().admin, "GET", R().path + "?id=" + own)).size(), 1u);
}

TEST_P(MasterData, ListingRowsCarryTheConfiguredAliases) {
  const std::string shared = Create(S().admin);
  const std::string own = Create(S().alpha);
  // The id filter reduces the listing to the row just created, whatever other tests have left in
  // the table. The length of -1 asks for no page limit.
  const json by_id = {{"draw", 1}, {"length", -1}, {"additional_filter", {{"id", own}}}};

  auto admin = S().Call(S().admin, "POST", R().path + "list", by_id);
  ASSERT_EQ(admin.status, 200) << admin.body;
  ASSERT_EQ(Data(admin)["data"].size(), 1u);
  const json row = Data(admin)["data"][0];
  const std::vector<std::string>& aliases = R().listing_keys;
  // The listing has its own set of members. For a cost component, for instance, unit_type is in
  // the create reply but not here.
  EXPECT_EQ(KeySet(row), std::set<std::string>(aliases.begin(), aliases.end()));
  EXPECT_EQ(row["merchant_id"], seed::kAlpha);
  EXPECT_EQ(Data(S().Call(S().beta, "POST", R().path + "list", by_id))["recordsFiltered"], 0);

  // Beta finds the shared row through the same filter that gave it nothing for Alpha's row, so the
  // empty result above comes from the tenant rule and not from the filter.
  const json shared_row =
      Data(S().Call(S().beta, "POST", R().path + "list",
                    json{{"draw", 1}, {"length", -1}, {"additional_filter", {{"id", shared}}}}))["data"][0];
  EXPECT_EQ(shared_row["merchant_id"], nullptr);
}

TEST_P(MasterData, CreateAndUpdateNameEveryMissingRequiredMember) {
  const std::string id = Create(S().alpha);
  for (const auto& [key, member] : R().required) {
    // A fresh copy for each turn, so exactly one member is missing and the message can name only
    // that one.
    json body = R().create;
    body.erase(key);
    for (const char* method : {"POST", "PUT"}) {
      const bool create = std::string(method) == "POST";
      auto refused = S().Call(S().alpha, method, create ? R().path : R().path + id, body);
      EXPECT_EQ(refused.status, 400) << method << " without " << key;
      std::string record = R().requests;
      // Replaces the first six letters: "CreateCityRequest" becomes "UpdateCityRequest". Without
      // province_id, the PUT is then expected to name 'UpdateCityRequest.ProvinceID'.
      if (!create) record.replace(0, 6, "Update");
      EXPECT_EQ(Message(refused), "Key: '" + record + "." + member + "' Error:Field validation for '" + member +
                                      "' failed on the 'required' tag");
    }
  }
}

// A short page and a long one (read on its own snapshot) alike.
TEST_P(MasterData, ListingFailureIsReportedNotAnEmptyPage) {
  const std::string table = R().table;
  for (int length : {10, -1}) {
    support::Exec(S().Db(), "ALTER TABLE " + table + " RENAME TO " + table + "_away");
    auto broken = S().Call(S().admin, "POST", R().path + "list", json{{"draw", 1}, {"length", length}});
    // The table gets its name back before anything is checked, so a failed expectation cannot
    // leave it missing for the tests that follow.
    support::Exec(S().Db(), "ALTER TABLE " + table + "_away RENAME TO " + table);
    EXPECT_EQ(broken.status, 500) << length;
    EXPECT_NE(Message(broken).find("does not exist"), std::string::npos) << broken.body;
    // The same request succeeds once the table is back, so the failure was not kept anywhere.
    EXPECT_EQ(S().Call(S().admin, "POST", R().path + "list", json{{"draw", 1}, {"length", length}}).status, 200);
  }
}

// The label becomes the last part of the test name, as in
// Resources/MasterData.ListingRowsCarryTheConfiguredAliases/City. Labels must therefore be unique
// and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Resources, MasterData, ::testing::ValuesIn(Resources()),
                         [](const ::testing::TestParamInfo<Resource>& info) { return info.param.label; });

// Every master-data route answers behind the guard (401 without a session);
// what is not a route gets the router's 404 before any guard.
TEST(MasterDataRoutes, EveryResourceRouteIsRegisteredBehindTheGuard) {
  REQUIRE_TEST_SERVERS();
  support::SeededService service("routes", {.demo_seed = false});
  auto client = service.Api().Client();
  // Includes provinces, which has no entry in Resources().
  const char* const groups[] = {"provinces",    "cities",          "districts",     "subdistricts",
                                "postal-codes", "cost-components", "package-types", "modas"};
  for (const char* group : groups) {
    const std::string base = std::string("/master-data/") + group;
    // Six routes for each of the eight groups, 48 requests in all. The id "x" belongs to no row,
    // but the guard answers before any lookup, so 401 is still expected.
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/"}, {"POST", "/list"}, {"GET", "/x"}, {"POST", "/"}, {"PUT", "/x"}, {"DELETE", "/x"}}) {
      EXPECT_EQ(client.Send(method, base + path, "{}").status, 401) << method << " " << base << path;
    }
  }
  for (const char* move : {"/sortup", "/sortdown"}) {
    EXPECT_EQ(client.Send("POST", std::string("/master-data/cost-components") + move, "{}").status, 401) << move;
  }
  for (const char* group : {"cost-components", "package-types", "modas"}) {
    auto import = client.Send("POST", std::string("/master-data/") + group + "/import", "{}");
    EXPECT_EQ(import.status, 404) << group;
    // The router's own reply is plain text and not the JSON envelope, which tells it apart from a
    // handler's "not found".
    EXPECT_EQ(import.body, "404 page not found");
  }
  // Sorting exists for cost components only, so the same path under another group is no route.
  EXPECT_EQ(client.Send("POST", "/master-data/modas/sortup", "{}").status, 404);
}

}  // namespace
