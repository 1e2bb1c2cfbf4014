/*
 * Checks the conversion of a log entry to its reply on a sample delete entry, varied per test in
 * its time or cascade data. One test covers the copied columns and the time text, the other the
 * row count, including cascade texts that are not a list of groups.
 */
#include "internal/usecases/activity_log_response.h"

#include <gtest/gtest.h>

namespace usecases {
namespace {

// The fraction is close to a full second on purpose of the check: rounding would show 10:20:31,
// cutting shows 10:20:30.
constexpr int64_t kMay1Micros = 1714558830LL * 1'000'000 + 987654;  // 2024-05-01 10:20:30.987654

// Leaves new_data and merchant_id unset, so the tests can expect them absent from the reply.
domain::ActivityLog Entry(std::optional<std::string> cascade_data) {
  domain::ActivityLog entry;
  entry.id = "01J0LOG0000000000000000001";
  entry.TargetTable = "province";
  entry.record_id = "01J0PROV000000000000000001";
  entry.action = "DELETE";
  entry.old_data = sql::JsonText{R"({"id": "01J0PROV000000000000000001", "name": "Bali"})"};
  if (cascade_data) entry.cascade_data = sql::JsonText{*cascade_data};
  entry.user_id = "01J0USER000000000000000001";
  entry.user_name = "budi";
  entry.created_on = sql::Timestamp{kMay1Micros, 0};
  return entry;
}

TEST(ActivityLogResponse, CopiesTheColumnsAndShowsTheTimeToTheSecond) {
  const dto::ActivityLogResponse reply = toActivityLogResponse(Entry(std::nullopt));
  EXPECT_EQ(reply.ID, "01J0LOG0000000000000000001");
  EXPECT_EQ(reply.TableName, "province");
  EXPECT_EQ(reply.RecordID, "01J0PROV000000000000000001");
  EXPECT_EQ(reply.Action, "DELETE");
  // The spaces after the colons would be lost if the text were parsed and encoded compactly again.
  EXPECT_EQ(reply.OldData, R"({"id": "01J0PROV000000000000000001", "name": "Bali"})") << "the stored text as it is";
  EXPECT_EQ(reply.NewData, std::nullopt);
  EXPECT_EQ(reply.CascadeData, std::nullopt);
  EXPECT_EQ(reply.UserName, "budi");
  EXPECT_EQ(reply.MerchantID, std::nullopt);
  EXPECT_EQ(reply.CreatedOn, "2024-05-01 10:20:30");
  EXPECT_EQ(reply.CascadeCount, 0);

  domain::ActivityLog untimed = Entry(std::nullopt);
  untimed.created_on.reset();
  EXPECT_EQ(toActivityLogResponse(untimed).CreatedOn, std::nullopt);
  domain::ActivityLog early = Entry(std::nullopt);
  // One microsecond before the epoch belongs to the second before it; dividing toward zero would
  // show 1970-01-01 00:00:00.
  early.created_on = sql::Timestamp{-1, 0};
  EXPECT_EQ(toActivityLogResponse(early).CreatedOn, "1969-12-31 23:59:59");
}

TEST(ActivityLogResponse, CascadeCountSumsTheRowsOfEveryGroup) {
  struct Case {
    std::optional<std::string> cascade_data;
    int64_t count;
  };
  // Three city rows and two district rows, so a count of groups (2) or of the first group alone
  // (3) would not pass for 5.
  const std::string three_and_two =
      R"([{"table": "city", "fk_column": "province_id", "delete_rule": "CASCADE", "records": [{"id": "a"}, {"id": "b"}, {"id": "c"}]},)"
      R"( {"table": "district", "fk_column": "city_id", "delete_rule": "CASCADE", "records": [{"id": "d"}, {"id": "e"}]}])";
  for (const Case& c : {Case{three_and_two, 5}, Case{"[]", 0}, Case{std::nullopt, 0},
                        Case{R"([{"table": "city", "records": null}])", 0}, Case{R"("Reverted DELETE action")", 0},
                        Case{R"([{"table": 1}])", 0}, Case{"not json", 0}}) {
    // The cascade text identifies the failing case, with "NULL" standing for an absent column.
    EXPECT_EQ(toActivityLogResponse(Entry(c.cascade_data)).CascadeCount, c.count) << c.cascade_data.value_or("NULL");
  }
}

}  // namespace
}  // namespace usecases
