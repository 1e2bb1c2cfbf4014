/*
 * Checks name lookup in Row, including duplicate, NULL and missing columns, and that Now agrees
 * with the C library's clock and zone offset.
 */
#include "pkg/sql/value.h"

#include <gtest/gtest.h>

#include <ctime>

namespace sql {
namespace {

TEST(Row, LooksColumnsUpByName) {
  Row row{{"id", "name", "id"}, {Value(std::string("a")), Value(), Value(int64_t{2})}};
  EXPECT_EQ(row["id"], Value(std::string("a")));  // the first of equal names
  EXPECT_EQ(row["name"], Value());
  EXPECT_EQ(row["missing"], Value());
  EXPECT_EQ(Get<std::string>(row, "id"), "a");
  EXPECT_EQ(Get<int64_t>(row, "id"), std::nullopt);  // another type
  EXPECT_EQ(Get<std::string>(row, "name"), std::nullopt);
}

TEST(Now, IsTheLocalWallClockWithItsOffset) {
  const std::time_t before = std::time(nullptr);
  const Timestamp now = Now();
  std::tm local{};
  localtime_r(&before, &local);
  EXPECT_EQ(now.offset_seconds, local.tm_gmtoff);
  // Taking the offset off again gives UTC seconds, comparable with time(); the two seconds allow
  // for the clock moving on between the calls.
  const int64_t wall_seconds = now.micros / 1'000'000 - now.offset_seconds;
  EXPECT_GE(wall_seconds, before);
  EXPECT_LE(wall_seconds, before + 2);
}

}  // namespace
}  // namespace sql
