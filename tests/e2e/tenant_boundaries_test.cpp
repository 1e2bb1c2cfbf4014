// Tenant boundaries of the references a row names: every create and update
// that takes a reference, and every area import, sees only the rows within
// the reach of the written row's merchant (the shared rows and, for a
// merchant's row, that merchant's rows). A reference out of reach is answered
// exactly as one that names no row, and nothing is written or logged.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/seeded_suite.h"

namespace {

using nlohmann::json;
using support::Data;
using support::Message;
namespace seed = support::seed;

enum class Owner { kShared, kAlpha, kBeta, kNobody };

const char* OwnerName(Owner owner) {
  switch (owner) {
    case Owner::kShared:
      return "Shared";
    case Owner::kAlpha:
      return "Alpha";
    case Owner::kBeta:
      return "Beta";
    case Owner::kNobody:
      break;
  }
  return "Nobody";
}

// The fixture rows: one per table and owner, each level's rows below the
// shared row of the level above, so that a lookup by name one level down
// probes only the owner of the level probed. Rows of kNobody are never
// inserted.
const char* const kTables[] = {"province", "city", "district", "subdistrict", "postal_code",
                               "moda", "package_type", "cost_component"};

std::string Id(const std::string& table, Owner owner) {
  int t = 0;
  while (kTables[t] != table) ++t;
  return "01J0TENANT" + std::to_string(t) + "00000000000000" + std::to_string(static_cast<int>(owner));
}

std::string Name(const std::string& table, Owner owner) {
  return std::string("Reach ") + table + " " + OwnerName(owner);
}

std::string MerchantOf(Owner owner) {
  switch (owner) {
    case Owner::kAlpha:
      return std::string("'") + seed::kAlpha + "'";
    case Owner::kBeta:
      return std::string("'") + seed::kBeta + "'";
    default:
      return "NULL";
  }
}

std::string FixtureRows() {
  std::string sql;
  for (Owner o : {Owner::kShared, Owner::kAlpha, Owner::kBeta}) {
    const std::string m = MerchantOf(o);
    auto shared = [](const char* table) { return "'" + Id(table, Owner::kShared) + "'"; };
    auto own = [o](const char* table) { return "'" + Id(table, o) + "', '" + Name(table, o) + "'"; };
    sql += "INSERT INTO province (id, name, merchant_id) VALUES (" + own("province") + ", " + m + ");";
    sql += "INSERT INTO city (id, name, province_id, merchant_id) VALUES (" + own("city") + ", " + shared("province") +
           ", " + m + ");";
    sql += "INSERT INTO district (id, name, province_id, city_id, merchant_id) VALUES (" + own("district") + ", " +
           shared("province") + ", " + shared("city") + ", " + m + ");";
    sql += "INSERT INTO subdistrict (id, name, province_id, city_id, district_id, merchant_id) VALUES (" +
           own("subdistrict") + ", " + shared("province") + ", " + shared("city") + ", " + shared("district") + ", " +
           m + ");";
    sql += "INSERT INTO postal_code (id, postal_code, province_id, city_id, district_id, subdistrict_id, "
           "merchant_id) VALUES ('" +
           Id("postal_code", o) + "', '9990" + std::to_string(static_cast<int>(o)) + "', " + shared("province") +
           ", " + shared("city") + ", " + shared("district") + ", " + shared("subdistrict") + ", " + m + ");";
    sql += "INSERT INTO moda (id, name, merchant_id) VALUES (" + own("moda") + ", " + m + ");";
    sql += "INSERT INTO package_type (id, name, merchant_id) VALUES (" + own("package_type") + ", " + m + ");";
    sql += "INSERT INTO cost_component (id, name, merchant_id, inc, code, component_type, unit_type) VALUES (" +
           own("cost_component") + ", " + m + ", " + std::to_string(90 + static_cast<int>(o)) + ", 'R" +
           OwnerName(o) + "', 0, 0);";
  }
  return sql;
}

// The id a probe names: a fixture row, or for kNobody an id of no row.
std::string Probe(const std::string& table, Owner owner) {
  return owner == Owner::kNobody ? "01J0TENANT9999999999999999" : Id(table, owner);
}

json SharedTariff() {
  json body = {{"lead_time", "1 day"}, {"minimum_weight", 1}, {"components", json::array()}};
  for (const char* side : {"source", "destination"}) {
    for (const char* table : {"province", "city", "district", "subdistrict", "postal_code"}) {
      body[std::string(table) + "_" + side + "_id"] = Id(table, Owner::kShared);
    }
  }
  body["package_type_id"] = Id("package_type", Owner::kShared);
  body["moda_id"] = Id("moda", Owner::kShared);
  return body;
}

// A route that takes references: the body with every reference shared, the
// table its reference probes and where the probe goes in the body.
struct ReferenceRoute {
  const char* name;
  const char* group;
  const char* table;  // the table the route writes
  json shared_body;
  const char* probed_table;
  void (*put_probe)(json& body, const std::string& id);
  const char* not_found;
};

json AreaBody(std::initializer_list<const char*> parents, json body) {
  for (const char* parent : parents) body[std::string(parent) + "_id"] = Id(parent, Owner::kShared);
  return body;
}

std::vector<ReferenceRoute> Routes() {
  return {
      {"city", "cities", "city", AreaBody({"province"}, {{"name", "Probe City"}, {"port", "-"}}), "province",
       [](json& b, const std::string& id) { b["province_id"] = id; }, "province not found"},
      {"district", "districts", "district", AreaBody({"province", "city"}, {{"name", "Probe District"}}), "city",
       [](json& b, const std::string& id) { b["city_id"] = id; }, "city not found"},
      {"subdistrict", "subdistricts", "subdistrict",
       AreaBody({"province", "city", "district"}, {{"name", "Probe Subdistrict"}}), "district",
       [](json& b, const std::string& id) { b["district_id"] = id; }, "district not found"},
      {"postal code", "postal-codes", "postal_code",
       AreaBody({"province", "city", "district", "subdistrict"}, {{"postal_code", "55555"}}), "subdistrict",
       [](json& b, const std::string& id) { b["subdistrict_id"] = id; }, "subdistrict not found"},
      {"tariff source province", "basic-pricings", "basic_pricing", SharedTariff(), "province",
       [](json& b, const std::string& id) { b["province_source_id"] = id; }, "province not found"},
      {"tariff destination postal code", "basic-pricings", "basic_pricing", SharedTariff(), "postal_code",
       [](json& b, const std::string& id) { b["postal_code_destination_id"] = id; }, "postal code not found"},
      {"tariff package type", "basic-pricings", "basic_pricing", SharedTariff(), "package_type",
       [](json& b, const std::string& id) { b["package_type_id"] = id; }, "package type not found"},
      {"tariff transport mode", "basic-pricings", "basic_pricing", SharedTariff(), "moda",
       [](json& b, const std::string& id) { b["moda_id"] = id; }, "moda not found"},
      {"tariff component", "basic-pricings", "basic_pricing", SharedTariff(), "cost_component",
       [](json& b, const std::string& id) {
         b["components"] = json::array({{{"cost_component_id", Id("cost_component", Owner::kShared)}, {"value", "1"}},
                                        {{"cost_component_id", id}, {"value", "2"}}});
       },
       "cost component not found"},
  };
}

// Who calls, which owner's row the probe names, and whether that is in reach.
struct Reach {
  const char* caller;
  Owner owner;
  bool in_reach;
};
const Reach kReach[] = {
    {"alpha", Owner::kAlpha, true},  {"alpha", Owner::kShared, true},  {"alpha", Owner::kBeta, false},
    {"alpha", Owner::kNobody, false}, {"admin", Owner::kShared, true}, {"admin", Owner::kAlpha, false},
    {"admin", Owner::kNobody, false},
};

class TenantBoundaries : public support::SeededSuite<> {
 protected:
  static void SetUpTestSuite() { Start({.sql = FixtureRows()}); }

  static const std::string& Token(const std::string& caller) { return caller == "admin" ? S().admin : S().alpha; }
  static int64_t Count(const std::string& table) { return support::Count(S().Db(), table); }
};

TEST_F(TenantBoundaries, CreatesAndUpdatesNameOnlyRowsWithinReach) {
  for (const ReferenceRoute& route : Routes()) {
    // Tariffs have a group of their own; the areas are below master data.
    const std::string group = route.group;
    const std::string path = group == "basic-pricings" ? "/basic-pricings/" : "/master-data/" + group + "/";
    for (const Reach& reach : kReach) {
      const std::string what = std::string(route.name) + ", " + reach.caller + " naming " + OwnerName(reach.owner);
      json body = route.shared_body;
      route.put_probe(body, Probe(route.probed_table, reach.owner));

      const int64_t rows = Count(route.table), logged = Count("activity_log");
      auto created = S().Call(Token(reach.caller), "POST", path, body);
      if (reach.in_reach) {
        EXPECT_EQ(created.status, 201) << what << ": " << created.body;
      } else {
        EXPECT_EQ(created.status, 400) << what << ": " << created.body;
        EXPECT_EQ(Message(created), route.not_found) << what;
        EXPECT_EQ(Count(route.table), rows) << what << ": nothing written";
        EXPECT_EQ(Count("activity_log"), logged) << what << ": nothing logged";
      }

      auto target = S().Call(Token(reach.caller), "POST", path, route.shared_body);
      ASSERT_EQ(target.status, 201) << what << ": " << target.body;
      const std::string row = path + Data(target)["id"].get<std::string>();
      const json before = Data(S().Call(Token(reach.caller), "GET", row));
      const int64_t logged_before_update = Count("activity_log");
      auto updated = S().Call(Token(reach.caller), "PUT", row, body);
      if (reach.in_reach) {
        EXPECT_EQ(updated.status, 200) << what << ": " << updated.body;
      } else {
        EXPECT_EQ(updated.status, 400) << what << ": " << updated.body;
        EXPECT_EQ(Message(updated), route.not_found) << what;
        EXPECT_EQ(Data(S().Call(Token(reach.caller), "GET", row)), before) << what << ": row unchanged";
        EXPECT_EQ(Count("activity_log"), logged_before_update) << what << ": nothing logged";
      }
    }
  }
}

TEST_F(TenantBoundaries, ReachFollowsTheWrittenRowsMerchantNotTheCaller) {
  // The super-administrator updating Alpha's city may name Alpha's province
  // (every reader of the city can read it), but not Beta's.
  auto city = S().Call(S().alpha, "POST", "/master-data/cities/",
                       json{{"name", "Alpha Town"}, {"province_id", Id("province", Owner::kShared)}, {"port", "-"}});
  ASSERT_EQ(city.status, 201) << city.body;
  const std::string path = "/master-data/cities/" + Data(city)["id"].get<std::string>();
  json body = {{"name", "Alpha Town"}, {"port", "-"}, {"province_id", Id("province", Owner::kAlpha)}};
  auto own = S().Call(S().admin, "PUT", path, body);
  EXPECT_EQ(own.status, 200) << own.body;
  EXPECT_EQ(Data(own)["merchant_id"], seed::kAlpha);
  body["province_id"] = Id("province", Owner::kBeta);
  auto other = S().Call(S().admin, "PUT", path, body);
  EXPECT_EQ(other.status, 400) << other.body;
  EXPECT_EQ(Message(other), "province not found");
}

// An import probe: the file of one row that names a row of `owner` by name,
// and the log message when that row is out of reach (and so not found).
struct ImportProbe {
  const char* name;
  const char* group;
  std::string (*csv)(Owner owner);
  // The row is a duplicate when the named row is in reach (else imported);
  // otherwise it is refused with `not_found` when out of reach.
  bool duplicate_probe;
  std::string (*not_found)(Owner owner);
};

std::vector<ImportProbe> ImportProbes() {
  return {
      {"province duplicate", "provinces", [](Owner o) { return "name\n" + Name("province", o) + "\n"; }, true,
       nullptr},
      {"city duplicate", "cities",
       [](Owner o) { return "name,province_name,port\n" + Name("city", o) + "," + Name("province", Owner::kShared) + ",\n"; },
       true, nullptr},
      {"city's province", "cities",
       [](Owner o) { return "name,province_name,port\nFresh City," + Name("province", o) + ",\n"; }, false,
       [](Owner o) { return "Row 2: province '" + Name("province", o) + "' not found"; }},
      {"district's city", "districts",
       [](Owner o) {
         return "name,city_name,province_name\nFresh District," + Name("city", o) + "," +
                Name("province", Owner::kShared) + "\n";
       },
       false,
       [](Owner o) {
         return "Row 2: city '" + Name("city", o) + "' not found in province '" + Name("province", Owner::kShared) +
                "'";
       }},
      {"subdistrict's district", "subdistricts",
       [](Owner o) {
         return "name,district_name,city_name,province_name\nFresh Subdistrict," + Name("district", o) + "," +
                Name("city", Owner::kShared) + "," + Name("province", Owner::kShared) + "\n";
       },
       false,
       [](Owner o) {
         return "Row 2: district '" + Name("district", o) + "' not found in city '" + Name("city", Owner::kShared) +
                "'";
       }},
      {"postal code's subdistrict", "postal-codes",
       [](Owner o) {
         return "postal_code,subdistrict_name,district_name,city_name,province_name\n77777," +
                Name("subdistrict", o) + "," + Name("district", Owner::kShared) + "," + Name("city", Owner::kShared) +
                "," + Name("province", Owner::kShared) + "\n";
       },
       false,
       [](Owner o) {
         return "Row 2: subdistrict '" + Name("subdistrict", o) + "' not found in district '" +
                Name("district", Owner::kShared) + "'";
       }},
  };
}

TEST_F(TenantBoundaries, ImportsLookUpAndDeduplicateWithinReach) {
  for (const ImportProbe& probe : ImportProbes()) {
    for (const Reach& reach : kReach) {
      const std::string what = std::string(probe.name) + ", " + reach.caller + " naming " + OwnerName(reach.owner);
      // Each case starts from the fixture: what an earlier case imported goes.
      support::Exec(S().Db(), "DELETE FROM postal_code WHERE id NOT LIKE '01J0TENANT%' AND postal_code = '77777';"
                              "DELETE FROM subdistrict WHERE name = 'Fresh Subdistrict';"
                              "DELETE FROM district WHERE name = 'Fresh District';"
                              "DELETE FROM city WHERE id NOT LIKE '01J0TENANT%' AND "
                              "(name = 'Fresh City' OR name LIKE 'Reach city %');"
                              "DELETE FROM province WHERE id NOT LIKE '01J0TENANT%' AND name LIKE 'Reach province %'");
      auto reply = S().Import(Token(reach.caller), probe.group, "probe.csv", probe.csv(reach.owner));
      ASSERT_EQ(reply.status, 200) << what << ": " << reply.body;
      const json data = Data(reply);
      if (probe.duplicate_probe) {
        // In reach: the named row is a duplicate. Out of reach: the row is
        // not seen at all, and the caller's own row of that name goes in.
        EXPECT_EQ(data["imported"], reach.in_reach ? 0 : 1) << what << ": " << reply.body;
        if (reach.in_reach) {
          EXPECT_NE(data["logs"][0]["message"].get<std::string>().find("already exists, skipped"), std::string::npos)
              << what;
        }
      } else if (reach.in_reach) {
        EXPECT_EQ(data["imported"], 1) << what << ": " << reply.body;
      } else {
        EXPECT_EQ(data["imported"], 0) << what << ": " << reply.body;
        EXPECT_EQ(data["logs"][0]["message"], probe.not_found(reach.owner)) << what;
      }
    }
  }
}

}  // namespace

namespace {

std::vector<std::string> MerchantNames(const support::HttpReply& reply) {
  std::vector<std::string> names;
  for (const json& merchant : Data(reply)) names.push_back(merchant["name"].get<std::string>());
  return names;
}

TEST_F(TenantBoundaries, MerchantNamesAreThoseTheCallerSees) {
  auto all = S().Call(S().admin, "GET", "/master-data/merchants");
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_EQ(MerchantNames(all), (std::vector<std::string>{"Alpha Logistics", "Beta Cargo"}));
  EXPECT_EQ(Data(all)[0]["id"], "01J0SEED020000000000000001");

  auto own = S().Call(S().alpha, "GET", "/master-data/merchants");
  ASSERT_EQ(own.status, 200) << own.body;
  EXPECT_EQ(MerchantNames(own), (std::vector<std::string>{"Alpha Logistics"}));

  EXPECT_EQ(S().Call("", "GET", "/master-data/merchants").status, 401);
}

}  // namespace
