// Reading rows from result rows, and the column values that inserts and
// updates bind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/domain/activity_log.h"
#include "internal/domain/basic_pricing.h"
#include "internal/domain/cost_component.h"
#include "internal/domain/merchant.h"
#include "internal/domain/moda.h"
#include "internal/domain/postal_code.h"
#include "internal/domain/province.h"
#include "internal/domain/user.h"

namespace domain {
namespace {

// Reduces bound columns to their names, so tests can check which columns are bound and in what
// order.
std::vector<std::string> Names(const ColumnValues& values) {
  std::vector<std::string> names;
  for (const auto& [name, param] : values) names.push_back(name);
  return names;
}

// The reference points into `values`; with a temporary list it is good only until the end of the
// full expression.
const sql::Value& ValueOf(const ColumnValues& values, const std::string& column) {
  for (const auto& [name, param] : values)
    if (name == column) return param.value;
  // Throwing keeps a column that was left out distinct from one bound as NULL.
  throw std::out_of_range(column);
}

// The result row starts with a weight and includes an unknown name, so matching has to go by name
// rather than position.
TEST(FromRow, ReadsEachColumnTypeByName) {
  // Names and values pair up by index; the monostate under "lead_time" stands for SQL NULL.
  sql::Row row{{"minimum_weight", "unknown_join_column", "id", "lead_time", "moda_id", "created_on"},
               {1.5, std::string("ignored"), std::string("01HZPRICE00000000000000001"), std::monostate{},
                std::string("01HZMODA000000000000000001"), sql::Timestamp{1'000'000, 0}}};
  Result<BasicPricing> pricing = BasicPricing::FromRow(row);
  ASSERT_TRUE(pricing.ok()) << pricing.message();
  EXPECT_EQ(pricing->id, "01HZPRICE00000000000000001");
  // 1.5 has an exact float form, so narrowing it from double loses nothing.
  EXPECT_EQ(pricing->minimum_weight, 1.5f);
  EXPECT_EQ(pricing->lead_time, std::nullopt);
  EXPECT_EQ(pricing->moda_id, "01HZMODA000000000000000001");
  EXPECT_EQ(pricing->created_on, (sql::Timestamp{1'000'000, 0}));
  EXPECT_EQ(pricing->province_source_id, std::nullopt);  // not selected

  // JSON text keeps its own wrapper type instead of becoming a plain string.
  sql::Row merchant_row{{"additional_information", "active"}, {sql::JsonText{"{}"}, true}};
  Result<Merchant> merchant = Merchant::FromRow(merchant_row);
  ASSERT_TRUE(merchant.ok()) << merchant.message();
  EXPECT_EQ(merchant->additional_information, sql::JsonText{"{}"});
  EXPECT_EQ(merchant->active, true);

  // postal_code.updated_on is text, kept as stored.
  sql::Row postal_row{{"updated_on"}, {std::string("2024-05-01 10:20:30.1234+07:00")}};
  EXPECT_EQ(PostalCode::FromRow(postal_row)->updated_on, "2024-05-01 10:20:30.1234+07:00");
}

// Each case holds one column, so the expected text is the "table.column" prefix plus the reason
// given by the value reader.
TEST(FromRow, ValueOfTheWrongTypeNamesTableAndColumn) {
  struct Case {
    sql::Row row;
    std::string error;
  };
  // 1 << 40 is 1099511627776, above the 32-bit maximum of 2147483647, so the read fails instead of
  // truncating.
  const Case cases[] = {
      {{{"name"}, {int64_t{5}}}, "cost_component.name: cannot read integer as text"},
      {{{"inc"}, {std::string("3")}}, "cost_component.inc: cannot read text as integer"},
      {{{"component_type"}, {int64_t{1} << 40}},
       "cost_component.component_type: integer 1099511627776 does not fit 32 bits"},
      {{{"created_on"}, {std::string("2024-01-01")}}, "cost_component.created_on: cannot read text as timestamp"},
  };
  for (const auto& c : cases) {
    Result<CostComponent> read = CostComponent::FromRow(c.row);
    ASSERT_FALSE(read.ok()) << c.error;
    EXPECT_EQ(read.message(), c.error);
  }
}

// Mimics INSERT ... RETURNING: the returned columns are merged into a row that already holds other
// values.
TEST(FromRow, AssignKeepsMembersOfColumnsTheRowLacks) {
  Moda moda;
  moda.name = "Air";
  moda.created_on = sql::Timestamp{5, 3600};
  ASSERT_TRUE(
      moda.Assign(sql::Row{{"id", "updated_on"}, {std::string("01HZMODA000000000000000009"), sql::Timestamp{7, 0}}})
          .ok());
  EXPECT_EQ(moda.id, "01HZMODA000000000000000009");
  EXPECT_EQ(moda.name, "Air");
  // Not in the result row, so the value and its one-hour offset survive.
  EXPECT_EQ(moda.created_on, (sql::Timestamp{5, 3600}));
  EXPECT_EQ(moda.updated_on, (sql::Timestamp{7, 0}));
}

// InsertValues and DefaultedColumns split the columns: an absent member whose column has a default
// goes to the second list, the rest to the first.
TEST(ColumnValues, InsertLeavesAbsentDefaultedColumnsToTheDatabase) {
  Moda moda;
  moda.name = "Sea";
  moda.created_by = "01HZUSER000000000000000001";
  // merchant_id and updated_by are unset but have no default, so they are still listed.
  EXPECT_EQ(Names(moda.InsertValues()), (std::vector<std::string>{"name", "merchant_id", "created_by", "updated_by"}));
  EXPECT_EQ(moda.DefaultedColumns(), (std::vector<std::string>{"id", "created_on", "updated_on"}));

  // A column without a default is written even when absent (as NULL); a
  // defaulted one that is set is written.
  Province province;
  // Province marks only `id` as defaulted, so its timestamps are listed whether set, like this
  // one, or absent, like updated_on.
  province.created_on = sql::Timestamp{1, 25200};
  EXPECT_EQ(Names(province.InsertValues()),
            (std::vector<std::string>{"name", "created_by", "created_on", "updated_by", "updated_on", "merchant_id"}));
  EXPECT_EQ(province.DefaultedColumns(), std::vector<std::string>{"id"});
  // An absent optional is bound as an empty sql::Value, which is NULL.
  EXPECT_EQ(ValueOf(province.InsertValues(), "name"), sql::Value{});

  User user;
  // false is a set value; it must reach the statement rather than count as absent.
  user.is_active = false;
  EXPECT_EQ(user.DefaultedColumns(), (std::vector<std::string>{"id", "created_on", "updated_on"}));
  EXPECT_EQ(ValueOf(user.InsertValues(), "is_active"), sql::Value{false});
}

// Checks that Values covers the whole layout in order and that UpdateValues differs from it by
// `id` alone.
TEST(ColumnValues, WholeRowAndUpdateValuesInColumnOrder) {
  CostComponent component;
  component.id = "01HZCOST000000000000000001";
  component.inc = 4;
  component.component_type = 1;
  const ColumnValues all = component.Values();
  EXPECT_EQ(Names(all),
            (std::vector<std::string>{"id", "name", "merchant_id", "created_by", "created_on", "updated_by",
                                      "updated_on", "inc", "code", "value", "component_type", "unit_type"}));
  EXPECT_EQ(ValueOf(all, "id"), sql::Value{std::string("01HZCOST000000000000000001")});
  // Integer members are widened to 64 bits for binding, so the expected value is an int64_t.
  EXPECT_EQ(ValueOf(all, "inc"), sql::Value{int64_t{4}});
  EXPECT_EQ(ValueOf(all, "component_type"), sql::Value{int64_t{1}});
  // Never set above, yet bound as 0, while the unset `code` below is bound as NULL.
  EXPECT_EQ(ValueOf(all, "unit_type"), sql::Value{int64_t{0}});
  EXPECT_EQ(ValueOf(all, "code"), sql::Value{});

  // `id` comes first in the layout, so dropping the first name gives the expected update list.
  std::vector<std::string> without_id = Names(all);
  without_id.erase(without_id.begin());
  EXPECT_EQ(Names(component.UpdateValues()), without_id);
}

TEST(ColumnValues, RealTimestampAndJsonbParameters) {
  BasicPricing pricing;
  pricing.minimum_weight = 1.1f;
  // The float's shortest decimal, not its widened double 1.100000023841858.
  EXPECT_EQ(ValueOf(pricing.Values(), "minimum_weight"), sql::Value{1.1});

  ActivityLog entry;
  // The member is TargetTable but the column is table_name, so the lookup below goes by the column
  // name.
  entry.TargetTable = "province";
  entry.new_data = sql::JsonText{R"({"id":"x"})"};
  entry.created_on = sql::Timestamp{42, 25200};
  const ColumnValues values = entry.InsertValues();
  EXPECT_EQ(ValueOf(values, "table_name"), sql::Value{std::string("province")});
  EXPECT_EQ(ValueOf(values, "new_data"), sql::Value{sql::JsonText{R"({"id":"x"})"}});
  // Never set, so it is bound as NULL instead of empty JSON text.
  EXPECT_EQ(ValueOf(values, "old_data"), sql::Value{});
  // The 25200-second offset is carried along with the microseconds.
  EXPECT_EQ(ValueOf(values, "created_on"), sql::Value{(sql::Timestamp{42, 25200})});
}

}  // namespace
}  // namespace domain
