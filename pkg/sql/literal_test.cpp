#include "pkg/sql/literal.h"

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

}  // namespace
}  // namespace sql
