/*
 * Pins down the exact text of doubles and floats, and the conversion that carries a float's short
 * decimal over to a double. The tables pair a value with its expected text and sit close to the
 * points where the notation changes. The conversion test compares either the double itself or its
 * formatted text.
 */
#include <gtest/gtest.h>

#include <limits>

#include "pkg/json/json.h"

namespace {

TEST(FormatFloat, ShortestDigitsPlainOrExponent) {
  // 1e20 against 1e21 and 1e-6 against 1e-7 straddle the two switches of notation; 1.5e-10 shows
  // that a two-digit exponent keeps its zero.
  const struct {
    double value;
    const char* expected;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {3.0, "3"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123456789.125, "123456789.125"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {-1.5e300, "-1.5e+300"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {-2.5e-9, "-2.5e-9"},
      {1.5e-10, "1.5e-10"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::FormatFloat(c.value), c.expected) << c.expected;
}

TEST(FormatFloat32, ShortestDigitsOfTheFloat) {
  const struct {
    float value;
    const char* expected;
  } cases[] = {
      {1.1f, "1.1"}, {0.1f, "0.1"}, {2.5f, "2.5"}, {16777216.0f, "16777216"},
      {1e-7f, "1e-7"}, {3.4028235e38f, "3.4028235e+38"}, {100.0f, "100"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::FormatFloat32(c.value), c.expected) << c.expected;
}

TEST(Float32AsDouble, KeepsTheFloatsShortestDecimal) {
  EXPECT_EQ(json::Float32AsDouble(1.1f), 1.1);
  EXPECT_EQ(json::FormatFloat(json::Float32AsDouble(0.3f)), "0.3");
  // The nearest float is about 1234.567749, so of the eight-digit decimals that read back as it,
  // the one ending in 7 is closer.
  EXPECT_EQ(json::FormatFloat(json::Float32AsDouble(1234.5678f)), "1234.5677");
  EXPECT_EQ(json::Float32AsDouble(0.0f), 0.0);
}

}  // namespace
