/*
 * Compares whole maps, so a member that cleanRecordMap wrongly keeps fails the test just as a
 * dropped one does.
 */
#include "internal/usecases/activity_log_revert.h"

#include <gtest/gtest.h>

namespace usecases {
namespace {

TEST(CleanRecordMap, KeepsTextNumbersAndBooleansOnly) {
  const json::Map row = json::Map::parse(R"({
    "id": "01J0PROV000000000000000001", "name": "", "inc": 0, "minimum_weight": 2.5, "active": false,
    "updated_by": null, "merchant_relation": null, "users_relation": {"id": ""}, "city_by_province_relation": [],
    "created_on": "2024-05-01T10:20:30Z"})");
  // The empty name, the 0 and the false stay, because a value's type decides and not whether it is
  // empty.
  EXPECT_EQ(cleanRecordMap(row), json::Map::parse(R"({
    "id": "01J0PROV000000000000000001", "name": "", "inc": 0, "minimum_weight": 2.5, "active": false,
    "created_on": "2024-05-01T10:20:30Z"})"));
  EXPECT_EQ(cleanRecordMap(json::Map::object()), json::Map::object());
}

}  // namespace
}  // namespace usecases
