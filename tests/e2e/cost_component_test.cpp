// Cost components: the integer members, the display position a create
// assigns per merchant, the moves that exchange two positions, and their
// refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/seeded_suite.h"

namespace {

using nlohmann::json;
using support::Data;
using support::Message;
namespace seed = support::seed;

// The seed's shared components hold positions 1, 2 and 3.
constexpr const char* kSharedFreight = "01J0SEED090000000000000001";
// The trailing slash is part of the path: the tests append "sortup", "list" or a component's id
// straight to it, and a query string as well.
constexpr const char* kPath = "/master-data/cost-components/";

// Several tests expect the first component created for alpha to get position 1 and the next ones 2
// and 3, so a test relies on starting without rows left by an earlier one.
class CostComponents : public support::SeededSuite<> {
 protected:
  // The positions here count from the seed's three shared components alone:
  // its other components (the demo rows of the API document's examples and
  // the merchants' own) are removed first, with their tariff components.
  static void SetUpTestSuite() {
    // The three rows that stay are what makes literal positions possible: a leftover row above
    // position 3 would push "Shared Four", expected at 4, further up.
    Start({.sql = "DELETE FROM cost_component WHERE id NOT IN ('01J0SEED090000000000000001', "
                  "'01J0SEED090000000000000002', '01J0SEED090000000000000003')"});
  }

  // Posts a component and returns the data of the reply. The code is the first three characters of
  // the name, so "Fuel" is sent with "Fue". A failed create is recorded but does not stop the
  // test, which then goes on with whatever data came back.
  static json Create(const std::string& token, const std::string& name, json extra = json::object()) {
    json body = {{"name", name}, {"code", name.substr(0, 3)}, {"value", "1"}};
    // Members of extra win over the defaults: {"value": "FRT * 0.1"} replaces the "1", while a
    // member such as unit_type is added.
    body.update(extra);
    auto created = S().Call(token, "POST", kPath, body);
    EXPECT_EQ(created.status, 201) << created.body;
    return Data(created);
  }
  // The position of a component as stored ("" for NULL).
  static std::string Inc(const std::string& id) {
    // Reads the table directly, so a test can compare what is stored with what a reply claims. The
    // id must belong to a stored row, because the first row of the result is indexed at once.
    return support::Query(S().Db(), "SELECT coalesce(inc::text, '') FROM cost_component WHERE id = '" + id + "'")[0][0];
  }
  // Hands the reply back unchecked, since callers expect successes as well as refusals. The
  // direction is the last part of the path, "sortup" or "sortdown".
  static support::HttpReply Move(const std::string& token, const char* direction, const std::string& id) {
    return S().Call(token, "POST", std::string(kPath) + direction, json{{"id", id}});
  }
};

TEST_F(CostComponents, IntegerMembersDefaultToZeroAndTravelAsNumbers) {
  const json created = Create(S().alpha, "Fuel", {{"unit_type", 1}});
  EXPECT_EQ(created["component_type"], 0);
  EXPECT_EQ(created["unit_type"], 1);
  // The reply could show defaults that were never stored, so both columns are read back; the query
  // helper returns them as text.
  EXPECT_EQ(support::Query(S().Db(), "SELECT component_type, unit_type FROM cost_component WHERE id = '" +
                                         created["id"].get<std::string>() + "'")[0],
            (std::vector<std::string>{"0", "1"}));

  // Apart from component_type being the string "1", this body has the members of a valid create,
  // so the 400 is about the type of that member.
  auto wrong = S().Call(S().alpha, "POST", kPath,
                        json{{"name", "Fuel"}, {"code", "F"}, {"value", "1"}, {"component_type", "1"}});
  EXPECT_EQ(wrong.status, 400);

  // This is alpha's second create, after Fuel at 1, so it takes position 2. That puts it ahead of
  // the shared insurance at 3 in the listing below.
  const json formula = Create(S().alpha, "Tax", {{"component_type", 1}, {"unit_type", 1}, {"value", "FRT * 0.1"}});
  auto listed = Data(S().Call(S().alpha, "GET", std::string(kPath) + "?component_type=1"));
  ASSERT_EQ(listed.size(), 2u) << "the seed's shared insurance and the new tax";
  EXPECT_EQ(listed[0], formula) << "position 2 before the insurance at 3";
  // The filter on the id narrows the page to the tax component, which lets the first entry be
  // checked against the created one.
  auto page = Data(S().Call(S().alpha, "POST", std::string(kPath) + "list",
                            json{{"draw", 1}, {"length", -1}, {"additional_filter", {{"id", formula["id"]}}}}));
  EXPECT_EQ(page["data"][0]["component_type"], 1);
  EXPECT_EQ(page["data"][0]["inc"], formula["inc"]);
}

TEST_F(CostComponents, CreateTakesTheNextPositionOfTheCallersScope) {
  EXPECT_EQ(Create(S().alpha, "Alpha One")["inc"], 1) << "shared positions do not count for a merchant";
  EXPECT_EQ(Create(S().alpha, "Alpha Two")["inc"], 2);
  EXPECT_EQ(Create(S().beta, "Beta One")["inc"], 1);
  EXPECT_EQ(Create(S().admin, "Shared Four")["inc"], 4) << "highest of every merchant (3) plus one";
  // Alpha's own highest position is 2, so the next is 3, although a shared row now stands at 4.
  EXPECT_EQ(Create(S().alpha, "Alpha Three")["inc"], 3);

  std::vector<std::string> order;
  for (const json& row : Data(S().Call(S().alpha, "GET", kPath))) order.push_back(row["name"]);
  // Alpha sees its own and the shared rows, but not "Beta One". Equal positions are settled by
  // name: at 1 "Alpha One" precedes "Freight", at 2 "Alpha Two" precedes "Handling", at 3 "Alpha
  // Three" precedes "Insurance".
  EXPECT_EQ(order, (std::vector<std::string>{"Alpha One", "Freight", "Alpha Two", "Handling", "Alpha Three",
                                             "Insurance", "Shared Four"}))
      << "inc ASC, then name ASC";
}

TEST_F(CostComponents, UpdateKeepsThePosition) {
  const json created = Create(S().alpha, "Alpha One");
  // With a second component at position 2, an update that assigned a fresh position would give 3
  // and be noticed.
  Create(S().alpha, "Alpha Two");
  auto updated = S().Call(S().alpha, "PUT", std::string(kPath) + created["id"].get<std::string>(),
                          json{{"name", "Renamed"}, {"code", "RN"}, {"value", "2"}, {"component_type", 1}});
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(Data(updated)["inc"], 1);
  EXPECT_EQ(Data(updated)["component_type"], 1);
  EXPECT_EQ(Data(updated)["unit_type"], 0);
  EXPECT_EQ(Inc(created["id"]), "1");
}

TEST_F(CostComponents, MovesExchangeWithTheNearestPositionOfTheMerchant) {
  const std::string a = Create(S().alpha, "Aa")["id"];
  const std::string b = Create(S().alpha, "Bb")["id"];
  const std::string c = Create(S().alpha, "Cc")["id"];
  Create(S().beta, "Beta");  // another merchant's positions are no neighbours

  // Up means towards the higher number. C already holds the highest position, 3, so there is
  // nothing to exchange with, yet the reply is the ordinary success.
  auto top = Move(S().alpha, "sortup", c);
  EXPECT_EQ(top.status, 200);
  EXPECT_EQ(top.body, R"({"success":true,"data":{"message":"Sorting Up Success"}})");
  auto bottom = Move(S().alpha, "sortdown", a);
  EXPECT_EQ(bottom.body, R"({"success":true,"data":{"message":"Sorting Down Success"}})");
  // The replies above do not tell a move from a move that found no neighbour; only the stored
  // positions do.
  EXPECT_EQ((std::vector<std::string>{Inc(a), Inc(b), Inc(c)}), (std::vector<std::string>{"1", "2", "3"}));

  ASSERT_EQ(Move(S().alpha, "sortup", a).status, 200);
  EXPECT_EQ((std::vector<std::string>{Inc(a), Inc(b)}), (std::vector<std::string>{"2", "1"}));

  // A gap: the neighbour is the nearest position, not the next number.
  ASSERT_EQ(S().Call(S().alpha, "DELETE", std::string(kPath) + a).status, 200);
  // With A gone, B holds 1 and C holds 3. The nearest position below 3 is 1, so the two rows swap
  // these values and the unused 2 stays unused.
  ASSERT_EQ(Move(S().alpha, "sortdown", c).status, 200);
  EXPECT_EQ((std::vector<std::string>{Inc(b), Inc(c)}), (std::vector<std::string>{"3", "1"}));

  // Positions 4 and 7 leave a gap in the upward direction too. B moves from 4 to 7 and C takes the
  // 4.
  support::Exec(S().Db(), "UPDATE cost_component SET inc = 4 WHERE id = '" + b +
                              "'; "
                              "UPDATE cost_component SET inc = 7 WHERE id = '" +
                              c + "'");
  ASSERT_EQ(Move(S().admin, "sortup", b).status, 200) << "the super-administrator moves within the row's merchant";
  EXPECT_EQ((std::vector<std::string>{Inc(b), Inc(c)}), (std::vector<std::string>{"7", "4"}));

  // The test sends creates, a delete and moves but no update request, so an UPDATE entry could
  // come only from a move.
  EXPECT_EQ(support::Query(S().Db(), "SELECT count(*) FROM activity_log WHERE action = 'UPDATE'")[0][0], "0")
      << "moves are not logged";
}

TEST_F(CostComponents, MovesWithoutNeighbourChangeNothing) {
  const std::string a = Create(S().alpha, "Aa")["id"];
  const std::string b = Create(S().alpha, "Bb")["id"];
  // Without a position A has nothing to compare with, so no row is above or below it, and B must
  // keep its 2.
  support::Exec(S().Db(), "UPDATE cost_component SET inc = NULL WHERE id = '" + a + "'");
  for (const char* direction : {"sortup", "sortdown"}) {
    EXPECT_EQ(Move(S().alpha, direction, a).status, 200) << direction;
    // Freight at 1 has other shared rows above it at 2 and 3. If shared rows counted as a group,
    // "sortup" would exchange it with the one at 2.
    EXPECT_EQ(Move(S().admin, direction, kSharedFreight).status, 200) << "shared rows have no merchant group";
  }
  EXPECT_EQ(Inc(a), "");
  EXPECT_EQ(Inc(b), "2");
  EXPECT_EQ(Inc(kSharedFreight), "1");
}

TEST_F(CostComponents, AFailingNeighbourSearchIsAnErrorNotASuccess) {
  const std::string a = Create(S().alpha, "Aa")["id"];
  const std::string b = Create(S().alpha, "Bb")["id"];
  // The table behind a view whose position of B cannot be read: the lookup of
  // A succeeds, the search among A's neighbours fails.
  support::Exec(S().Db(),
                "ALTER TABLE cost_component RENAME TO cost_component_rows;"
                "CREATE FUNCTION unreadable_position() RETURNS integer LANGUAGE plpgsql AS "
                "$$ BEGIN RAISE EXCEPTION 'position unreadable'; END $$;"
                "CREATE VIEW cost_component AS SELECT id, name, merchant_id, created_by, created_on, updated_by, "
                "updated_on, CASE WHEN id = '" +
                    b +
                    "' THEN unreadable_position() ELSE inc END AS inc, code, value, "
                    "component_type, unit_type FROM cost_component_rows");
  // A stands at 1 and B at 2, so moving A up has to read B's position, and that read raises the
  // exception.
  auto moved = Move(S().alpha, "sortup", a);
  // The table gets its name back before anything is checked, because Inc(b) through the view would
  // raise the same exception.
  support::Exec(S().Db(), "DROP VIEW cost_component; ALTER TABLE cost_component_rows RENAME TO cost_component");
  EXPECT_EQ(moved.status, 500);
  EXPECT_NE(Message(moved).find("position unreadable"), std::string::npos) << moved.body;
  EXPECT_EQ((std::vector<std::string>{Inc(a), Inc(b)}), (std::vector<std::string>{"1", "2"}));
}

TEST_F(CostComponents, MovesRefuseBadBodiesAndRowsOutsideTheCallersMerchant) {
  struct Case {
    std::string body;
    std::string message;
  };
  // The first two ids are one character too short and one too long. The empty body fails earlier,
  // while it is being read, and so names no field.
  const Case cases[] = {
      {R"({"id":"01J0SEED09000000000000001"})",
       "Key: 'MatchCostComponentRequest.ID' Error:Field validation for 'ID' failed on the 'len' tag"},
      {R"({"id":"01J0SEED0900000000000000011"})",
       "Key: 'MatchCostComponentRequest.ID' Error:Field validation for 'ID' failed on the 'len' tag"},
      {R"({})", "Key: 'MatchCostComponentRequest.ID' Error:Field validation for 'ID' failed on the 'required' tag"},
      {"", "EOF"},
  };
  for (const Case& c : cases) {
    for (const char* direction : {"sortup", "sortdown"}) {
      // The body goes out as raw text instead of through Move, which always wraps an id and could
      // send neither an empty body nor one without the member.
      auto refused = S().Call(S().alpha, "POST", std::string(kPath) + direction, c.body);
      EXPECT_EQ(refused.status, 400) << direction << " " << c.body;
      EXPECT_EQ(Message(refused), c.message);
    }
  }
  const std::string of_beta = Create(S().beta, "Beta")["id"];
  // A shared row, another merchant's row and an id that does not exist get the identical reply, so
  // the caller cannot learn which ids are in use elsewhere.
  for (const std::string& id : {std::string(kSharedFreight), of_beta, std::string("01J0NOPE000000000000000000")}) {
    auto refused = Move(S().alpha, "sortup", id);
    EXPECT_EQ(refused.status, 500) << id;
    EXPECT_EQ(refused.body, R"({"success":false,"message":"record not found"})");
  }
  // With a valid token the body {} is refused with 400, so the 401 shows that the token is checked
  // first.
  EXPECT_EQ(S().Call("not-a-token", "POST", std::string(kPath) + "sortup", std::string("{}")).status, 401);
}

TEST_F(CostComponents, ConcurrentMovesAndCreatesKeepEveryPositionDistinct) {
  std::vector<std::string> ids;
  for (int i = 0; i < 10; ++i) ids.push_back(Create(S().beta, "Race " + std::to_string(i))["id"]);
  // The numbers belong together: of the 1100 requests, n % 11 == 10 picks 10, 21 and so on up to
  // 1099, which is exactly kCreates of them.
  constexpr int kClients = 64, kMoves = 1000, kCreates = 100;
  std::atomic<int> next{0}, failed{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      std::mt19937 random(c);
      auto client = S().Api().Client();
      // The shared counter hands each number to one client only, so the total is fixed although
      // the split between the threads is not.
      for (int n = next++; n < kMoves + kCreates; n = next++) {
        const std::map<std::string, std::string> auth = {{"Authorization", "Bearer " + S().beta}};
        support::HttpReply reply;
        if (n % 11 == 10) {
          reply = client.Send("POST", kPath, json{{"name", "Raced " + std::to_string(n)}, {"code", "RCD"}, {"value", "1"}}.dump(), auth);
        } else {
          // The threads only read ids, which was filled before they started, so it needs no lock.
          // Rows created during the race are not moved.
          const char* direction = random() % 2 ? "sortup" : "sortdown";
          reply = client.Send("POST", std::string(kPath) + direction,
                              json{{"id", ids[random() % ids.size()]}}.dump(), auth);
        }
        if (reply.status != 200 && reply.status != 201) ++failed;
      }
    });
  }
  // The lambdas hold references to ids, next and failed, so the threads must have ended before the
  // results are read and the test returns.
  for (auto& client : clients) client.join();
  EXPECT_EQ(failed, 0);

  const auto rows = support::Query(S().Db(), std::string("SELECT inc FROM cost_component WHERE merchant_id = '") +
                                                 seed::kBeta + "' ORDER BY inc");
  std::vector<std::string> positions, expected;
  for (const auto& row : rows) positions.push_back(row[0]);
  // Moves only exchange positions and creates add the next one, so 110 rows must hold 1 to 110.
  // Two creates that both read 10 as the highest would store 11 twice, and the list would differ
  // there.
  for (size_t i = 1; i <= rows.size(); ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(rows.size(), 10u + kCreates);
  EXPECT_EQ(positions, expected) << "every position of the scope once, none lost";
}

}  // namespace
