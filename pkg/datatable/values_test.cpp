/*
 * Table-driven checks of both conversions, one case for each kind of value, with the result
 * compared by type as well as content.
 */
#include <gtest/gtest.h>

#include <limits>

#include "pkg/datatable/values.h"

namespace datatable {
namespace {

TEST(CellValue, KeepsTheJsonTypeOfEachColumnType) {
  // Both timestamps show the clock reading 22:13:20: the offset of 7 * 3600 seconds is written as
  // +07:00 without shifting the time. A JSON document stays a string with its spacing untouched.
  const struct {
    sql::Value value;
    json::Map cell;
  } cases[] = {
      {std::monostate{}, nullptr},
      {std::string("Bali"), "Bali"},
      {int64_t{-42}, -42},
      {2.5, 2.5},
      {true, true},
      {sql::Timestamp{1700000000123456, 0}, "2023-11-14T22:13:20.123456Z"},
      {sql::Timestamp{1700000000000000, 7 * 3600}, "2023-11-14T22:13:20+07:00"},
      {sql::JsonText{R"({"a": 1})"}, R"({"a": 1})"},
  };
  for (const auto& c : cases) {
    // CellValue takes an rvalue and may empty it, while the table is const, so each case works on
    // a copy.
    sql::Value value = c.value;
    EXPECT_EQ(CellValue(std::move(value)), c.cell) << c.cell.dump();
  }
}

TEST(FilterValue, BindsTheJsonValueAsGiven) {
  const struct {
    json::Map filter;
    sql::Value bound;
  } cases[] = {
      {nullptr, std::monostate{}},
      {"M1", std::string("M1")},
      {-5, int64_t{-5}},
      {json::Map::parse("5"), int64_t{5}},
      {json::Map::parse("18446744073709551615"), 18446744073709551615.0},
      {1.25, 1.25},
      {false, false},
      {json::Map::parse(R"(["a",1])"), std::string(R"(["a",1])")},
      {json::Map::parse(R"({"a":1})"), std::string(R"({"a":1})")},
  };
  for (const auto& c : cases) {
    sql::Param param = FilterValue(c.filter);
    // An array filter too must bind as one text value, not as a list of parameters.
    EXPECT_FALSE(param.is_list) << c.filter.dump();
    EXPECT_EQ(param.value, c.bound) << c.filter.dump();
  }
}

}  // namespace
}  // namespace datatable
