/*
 * Checks the two ways a value reaches the server: as a literal written into the text, and as a
 * separate parameter with its text, type and null flag. No connection is needed, since the number
 * forms and BindParameters work without one, and libpq's quoting of strings is therefore not
 * exercised here.
 */
#include "pkg/sql/literal.h"
#include "pkg/sql/parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sql {
namespace {

TEST(NumberLiteral, IntegersAreDigitsAndNegativesParenthesised) {
  EXPECT_EQ(IntegerLiteral(0), "0");
  EXPECT_EQ(IntegerLiteral(42), "42");
  // "price-?" must not become "price--5", the start of a comment.
  EXPECT_EQ(IntegerLiteral(-5), "(-5)");
  // The smallest int64_t has no positive counterpart, so a form that negated the value first would
  // overflow here.
  EXPECT_EQ(IntegerLiteral(std::numeric_limits<int64_t>::min()), "(-9223372036854775808)");
}

TEST(NumberLiteral, DoublesInShortestRoundTripForm) {
  struct Case {
    double value;
    std::string text;
  } cases[] = {
      {0.1, "0.1"},
      {1.5, "1.5"},
      {100, "100"},
      {1e21, "1e+21"},
      {-2.25, "(-2.25)"},
      {std::nan(""), "'NaN'"},
      {std::numeric_limits<double>::infinity(), "'Infinity'"},
      {-std::numeric_limits<double>::infinity(), "'-Infinity'"},
  };
  for (const auto& c : cases) EXPECT_EQ(DoubleLiteral(c.value), c.text) << c.value;
}

// Values beside the text carry the type their literal would have had.
TEST(BindParameters, EachValueGetsAPlaceholderItsTextAndItsLiteralsType) {
  // Type 0 leaves the choice to the server; 23 is int4, 20 int8, 1700 numeric and 16 bool. 1 << 40
  // is above the int4 range and so goes as int8.
  struct Case {
    Param param;
    std::string text, value;
    Oid type;
    bool null;
  } cases[] = {
      {"it's", "x = $1", "it's", 0, false},
      {int64_t{-5}, "x = $1", "-5", 23, false},
      {int64_t{1} << 40, "x = $1", "1099511627776", 20, false},
      {2.5, "x = $1", "2.5", 1700, false},
      {std::nan(""), "x = $1", "NaN", 0, false},
      {true, "x = $1", "true", 16, false},
      {std::nullopt, "x = $1", "", 0, true},
      {Timestamp{0, 0}, "x = $1", "1970-01-01 00:00:00.000000", 0, false},
  };
  for (const Case& c : cases) {
    ParamStatement out;
    ASSERT_TRUE(BindParameters("x = ?", {c.param}, out).ok()) << c.value;
    EXPECT_EQ(out.text, c.text);
    ASSERT_EQ(out.values.size(), 1u);
    EXPECT_EQ(out.values[0], c.value);
    EXPECT_EQ(out.types[0], c.type) << c.value;
    EXPECT_EQ(out.nulls[0], c.null) << c.value;
  }
}

TEST(BindParameters, ListsExpandAndMistakesAreRefused) {
  // Starts with text already in place, because BindParameters appends. The empty list uses up no
  // number, so "z" becomes $3.
  ParamStatement out{"SELECT 1 WHERE ", {}, {}, {}};
  ASSERT_TRUE(BindParameters("a IN ? AND b IN ? AND c = ?", {Param(std::vector<Value>{int64_t{1}, int64_t{2}}), Param(std::vector<Value>{}), "z"}, out).ok());
  EXPECT_EQ(out.text, "SELECT 1 WHERE a IN ($1, $2) AND b IN (NULL) AND c = $3");
  EXPECT_EQ(out.values, (std::vector<std::string>{"1", "2", "z"}));

  ParamStatement refused;
  EXPECT_EQ(BindParameters("a = ? AND b = ?", {1}, refused).message(), "sql: 2 placeholders but 1 values in \"a = ? AND b = ?\"");
  // The explicit length 3 keeps the NUL in the string; built from the bare literal it would end
  // after "a".
  EXPECT_EQ(BindParameters("a = ?", {std::string("a\0b", 3)}, refused).message(), "sql: text value contains a NUL byte");
}

}  // namespace
}  // namespace sql
