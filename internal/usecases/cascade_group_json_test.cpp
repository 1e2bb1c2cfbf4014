/*
 * Checks the JSON form of cascade groups in both directions: the exact stored text, a round trip,
 * and the handling of sparse or malformed input. The first two tests share kGroups, so a change to
 * it must be matched in the expected text.
 */
#include <gtest/gtest.h>

#include "internal/usecases/cascade.h"

namespace usecases {
namespace {

// The record columns are out of name order ("name" before "id"), so the encoding test can tell
// sorted output from insertion order. A null and a fraction are included among the values.
const std::vector<CascadeGroup> kGroups = {
    {"city",
     "province_id",
     "CASCADE",
     {json::Map{{"name", "Bandung"}, {"id", "C1"}, {"port", nullptr}, {"created_on", "2024-05-01T10:20:30Z"}}}},
    {"basic_pricing", "province_source_id", "NO ACTION", {json::Map{{"minimum_weight", 2.5}, {"id", "B1"}}}},
};

TEST(CascadeGroupJSON, StoredFormKeepsMemberOrderAndSortsRecordColumns) {
  auto text = json::Encode(CascadeGroupsToJSON(kGroups));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"([{"table":"city","fk_column":"province_id","delete_rule":"CASCADE","records":[)"
                   R"({"created_on":"2024-05-01T10:20:30Z","id":"C1","name":"Bandung","port":null}]},)"
                   R"({"table":"basic_pricing","fk_column":"province_source_id","delete_rule":"NO ACTION","records":[)"
                   R"({"id":"B1","minimum_weight":2.5}]}])");
  // No groups must be stored as an empty array, not as null.
  EXPECT_EQ(json::Encode(CascadeGroupsToJSON({})).value(), "[]");
}

TEST(CascadeGroupJSON, DecodesWhatItStores) {
  auto decoded = CascadeGroupsFromJSON(CascadeGroupsToJSON(kGroups));
  ASSERT_TRUE(decoded) << decoded.message();
  // Uses the defaulted comparison of CascadeGroup, so every field and record has to survive,
  // including the null port.
  EXPECT_EQ(*decoded, kGroups);
}

TEST(CascadeGroupJSON, DecodingToleratesMissingMembersAndRefusesWrongTypes) {
  auto sparse = CascadeGroupsFromJSON(json::Value::parse(R"([{"table":"city","records":null}])"));
  ASSERT_TRUE(sparse) << sparse.message();
  EXPECT_EQ(*sparse, (std::vector<CascadeGroup>{{"city", "", "", {}}}));
  EXPECT_TRUE(CascadeGroupsFromJSON(nullptr)->empty());

  // Each case breaks the input at a different level, from the outer array down to a single record,
  // and expects the exact message.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"table":"city"})", "cascade data is not an array"},
      {R"([1])", "cascade group is not an object"},
      {R"([{"table":7}])", "cascade group member \"table\" is not text"},
      {R"([{"records":{}}])", "cascade group member \"records\" is not an array"},
      {R"([{"records":[[]]}])", "cascade group record is not an object"},
  };
  for (const Case& c : cases) {
    auto decoded = CascadeGroupsFromJSON(json::Value::parse(c.text));
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.message(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace usecases
