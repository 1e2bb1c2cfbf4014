/*
 * Runs the cascade capture and the reading of its rules against a real database. The suite loads
 * an area tree and a few extra tables once, and each test then reads the foreign-key rules afresh
 * into rules_. Capture walks from one row inside a transaction, and Summarise reduces the groups
 * to table, column and ids for comparison. Several tests pick groups by index, so they depend on
 * the depth-first order of the walk and on the rows loaded at the start.
 */
#include "internal/usecases/cascade.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "internal/usecases/activity_log_test_env.h"

namespace usecases {
namespace {

using support::Id;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// A group as (table, referencing column, ids of its rows).
struct Summary {
  std::string table;
  std::string fk_column;
  // Kept in captured order; the defaulted comparison below is sensitive to it.
  std::vector<std::string> ids;
  bool operator==(const Summary&) const = default;
  // Lets a failed match print the group in readable form.
  friend std::ostream& operator<<(std::ostream& out, const Summary& s) {
    out << s.table << "." << s.fk_column << " [";
    for (const auto& id : s.ids) out << id << " ";
    return out << "]";
  }
};

std::vector<Summary> Summarise(const std::vector<CascadeGroup>& groups) {
  std::vector<Summary> out;
  for (const CascadeGroup& group : groups) {
    Summary s{group.Table, group.FKColumn, {}};
    // A text id is taken as it is and any other type as its JSON text, so the number 12 shows as
    // "12.0" here although the walk queries with 12.
    for (const json::Map& record : group.Records)
      s.ids.push_back(record.at("id").is_string() ? record.at("id").get<std::string>() : record.at("id").dump());
    out.push_back(s);
  }
  return out;
}

// Tables of our own beside the schema: a self-referencing table with a cycle,
// and a chain whose ids are floating-point numbers.
constexpr const char* kExtraTables = R"(
CREATE TABLE node (id character(26) PRIMARY KEY, parent_id character(26), active boolean);
ALTER TABLE node ADD CONSTRAINT node_parent_id_fkey FOREIGN KEY (parent_id) REFERENCES node (id);
CREATE TABLE gauge (id double precision PRIMARY KEY);
CREATE TABLE gauge_reading (id double precision PRIMARY KEY, gauge_id double precision REFERENCES gauge (id) ON DELETE SET NULL);
CREATE TABLE gauge_note (id text PRIMARY KEY, reading_id double precision REFERENCES gauge_reading (id));
INSERT INTO gauge VALUES (1);
INSERT INTO gauge_reading VALUES (12, 1);
INSERT INTO gauge_note VALUES ('first note', 12);
)";

class CascadeTest : public activity_log_test::DatabaseSuite {
 protected:
  // The two nodes reference each other, which the foreign key does not allow in a single pass: the
  // first goes in with a NULL parent, the second points at it, and an update then closes the
  // cycle.
  static void SetUpTestSuite() {
    const std::string a = "'" + Id("NODEA") + "'", b = "'" + Id("NODEB") + "'";
    Start(activity_log_test::AreaTree() + kExtraTables + "INSERT INTO node VALUES (" + a +
          ", NULL, true); INSERT INTO node VALUES (" + b + ", " + a + ", false); UPDATE node SET parent_id = " + b +
          " WHERE id = " + a);
  }

  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip raised in the base SetUp does not leave this function, so it has to return before
    // using the pool.
    if (IsSkipped()) return;
    auto read = database::ReadCascadeRules(*db_->pool);
    ASSERT_TRUE(read) << read.message();
    rules_ = std::move(*read);
  }

  // Returns a reference, so a table without rules gets a static empty list instead of a temporary.
  const std::vector<CascadeRule>& RulesOf(const std::string& table) const {
    static const std::vector<CascadeRule> none;
    auto found = rules_.find(table);
    return found == rules_.end() ? none : found->second;
  }

  std::vector<CascadeGroup> Capture(const std::string& table, const std::string& id) {
    auto tx = db_->pool->Begin();
    if (!tx) ADD_FAILURE() << tx.message();
    // Empties the statement log, so that a test calling Take afterwards does not see statements
    // from before the capture.
    db_->statements->Take();
    auto groups = CaptureCascade(*tx.value(), rules_, table, id);
    EXPECT_TRUE((*tx)->Commit());
    return groups;
  }

  CascadeRules rules_;
};

// Basic pricing comes up twice because two of its columns reference province. Rules are loaded
// whatever their delete action, so NO ACTION and SET NULL appear beside CASCADE.
TEST_F(CascadeTest, LoadsEveryReferenceOfAParentInTheOrderOfTheReferencingTable) {
  std::vector<std::string> tables;
  for (const CascadeRule& rule : RulesOf("province")) tables.push_back(rule.Table);
  EXPECT_THAT(tables, ElementsAre("basic_pricing", "basic_pricing", "city", "district", "merchant", "postal_code",
                                  "subdistrict"));
  const auto& rules = RulesOf("province");
  // The order of the two tariff columns is not fixed, so they are compared without regard to it.
  // The positions after them are fixed: 2 is city and 4 is merchant.
  EXPECT_THAT((std::vector<std::string>{rules[0].FKColumn, rules[1].FKColumn}),
              UnorderedElementsAre("province_source_id", "province_destination_id"));
  EXPECT_EQ(rules[2], (CascadeRule{"city", "province_id", "CASCADE"}));
  EXPECT_EQ(rules[4], (CascadeRule{"merchant", "province_id", "NO ACTION"}));
  EXPECT_THAT(RulesOf("gauge"), ElementsAre(CascadeRule{"gauge_reading", "gauge_id", "SET NULL"}));
  EXPECT_TRUE(RulesOf("activity_log").empty());
}

TEST_F(CascadeTest, CapturesTheTreeBelowAProvinceDepthFirst) {
  using activity_log_test::kCity, activity_log_test::kDistrict, activity_log_test::kSubdistrict,
      activity_log_test::kPostalCode;
  // The two tariff rules of "province", in the catalogue's order: the tariff
  // from the province and the one into it are both captured, each once.
  const auto& rules = RulesOf("province");
  // Pairs each rule with the tariff it should find, so the expectation holds in either order of
  // the two.
  auto tariff_of = [](const CascadeRule& rule) {
    return rule.FKColumn == "province_source_id" ? activity_log_test::kTariffFrom : activity_log_test::kTariffTo;
  };

  auto groups = Capture("province", activity_log_test::kProvince);

  // A row is captured once per rule that reaches it: the postal code shows up through district,
  // subdistrict, city and province. When the district is reached again through province_id, its
  // children are not read again, because the same rules with the same ids were already visited.
  // The merchant rule finds no rows and so leaves no group.
  EXPECT_THAT(
      Summarise(groups),
      ElementsAre(
          Summary{"basic_pricing", rules[0].FKColumn, {tariff_of(rules[0])}},
          Summary{"basic_pricing", rules[1].FKColumn, {tariff_of(rules[1])}}, Summary{"city", "province_id", {kCity}},
          Summary{"district", "city_id", {kDistrict}}, Summary{"postal_code", "district_id", {kPostalCode}},
          Summary{"subdistrict", "district_id", {kSubdistrict}},
          Summary{"postal_code", "subdistrict_id", {kPostalCode}}, Summary{"postal_code", "city_id", {kPostalCode}},
          Summary{"subdistrict", "city_id", {kSubdistrict}}, Summary{"district", "province_id", {kDistrict}},
          Summary{"postal_code", "province_id", {kPostalCode}}, Summary{"subdistrict", "province_id", {kSubdistrict}}));
  EXPECT_EQ(groups[2].DeleteRule, "CASCADE");

  // One read per rule and id set, with the column quoted as an identifier.
  auto statements = db_->statements->Take();
  // Both texts must match, since a tariff read made for another id names the table but not the
  // province.
  auto tariff_reads = std::count_if(statements.begin(), statements.end(), [](const std::string& s) {
    return s.find("\"basic_pricing\"") != std::string::npos &&
           s.find(activity_log_test::kProvince) != std::string::npos;
  });
  EXPECT_EQ(tariff_reads, 2);
  for (const CascadeRule& rule : {rules[0], rules[1]}) {
    EXPECT_THAT(statements, ::testing::Contains(HasSubstr("\"" + rule.FKColumn + "\" IN ('" +
                                                          activity_log_test::kProvince + "')")));
  }
}

TEST_F(CascadeTest, CapturedRowsHoldEveryColumnWithItsDatabaseType) {
  auto groups = Capture("province", activity_log_test::kProvince);
  // Guards the indexes used below, the highest of which is 4, the postal code group found through
  // the district.
  ASSERT_GE(groups.size(), 5u);

  // This may be either of the two tariffs, so the values checked have to hold for both.
  const json::Map& tariff = groups[0].Records.at(0);
  EXPECT_EQ(tariff.size(), 20u);
  EXPECT_EQ(tariff.at("lead_time"), "2-3");
  EXPECT_EQ(tariff.at("minimum_weight"), 2.5);
  EXPECT_EQ(tariff.at("created_on"), "2024-05-02T08:00:00Z");
  EXPECT_TRUE(tariff.at("city_source_id").is_null());

  const json::Map& city = groups[2].Records.at(0);
  // The half second survives in the text as ".5".
  EXPECT_EQ(city.at("created_on"), "2024-05-01T10:20:30.5Z");
  EXPECT_EQ(city.at("name"), "Bandung");
  const json::Map& postal_code = groups[4].Records.at(0);
  // This column comes back as text and not as a timestamp, so it keeps its own spacing and offset
  // and is not marked "Z".
  EXPECT_EQ(postal_code.at("updated_on"), "2024-05-01 10:20:30+07:00");

  auto nodes = Capture("node", Id("NODEB"));
  ASSERT_FALSE(nodes.empty());
  // The row that references NODEB is NODEA, the node stored as active.
  EXPECT_EQ(nodes[0].Records.at(0).at("active"), true);
}

// The two cases end at different points: province has rules whose reads find nothing, while
// activity_log has no rules and is never queried.
TEST_F(CascadeTest, RowThatNothingReferencesCapturesNothing) {
  EXPECT_TRUE(Capture("province", Id("NOBODY")).empty());
  EXPECT_TRUE(Capture("activity_log", Id("NOBODY")).empty());
}

// From NODEA the walk finds NODEB, and from NODEB it finds NODEA again, so the starting row is
// captured too. The third step would repeat the first rule and id set, and stops there.
TEST_F(CascadeTest, CycleEndsOnceEachTableAndIdSetWasRead) {
  auto groups = Capture("node", Id("NODEA"));
  EXPECT_THAT(Summarise(groups),
              ElementsAre(Summary{"node", "parent_id", {Id("NODEB")}}, Summary{"node", "parent_id", {Id("NODEA")}}));
}

// Reading 12 is stored as a double. Its record keeps the number, shown as "12.0", but the next
// query must use '12', the form without decimals.
TEST_F(CascadeTest, NumericIdsDescendWithoutDecimals) {
  auto groups = Capture("gauge", "1");
  EXPECT_THAT(Summarise(groups), ElementsAre(Summary{"gauge_reading", "gauge_id", {"12.0"}},
                                             Summary{"gauge_note", "reading_id", {"first note"}}));
  EXPECT_EQ(groups[1].DeleteRule, "NO ACTION");
  EXPECT_THAT(db_->statements->Take(), ::testing::Contains(HasSubstr("\"reading_id\" IN ('12')")));
}

TEST_F(CascadeTest, FailedReadNamesTheCause) {
  // Opens a second pool on the same database, so closing it leaves the fixture's own pool usable.
  auto closed = sql::Pool::Open(support::ConnInfo(db_->name));
  ASSERT_TRUE(closed) << closed.message();
  (*closed)->Close();

  auto read = database::ReadCascadeRules(**closed);

  ASSERT_FALSE(read);
  // The message joins the reader's own prefix with the cause given by the closed pool.
  EXPECT_EQ(read.message(), "failed to query FK constraints: sql: database is closed");
}

}  // namespace
}  // namespace usecases
