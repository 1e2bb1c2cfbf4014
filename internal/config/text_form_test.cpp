#include <gtest/gtest.h>

#include "internal/config/config.h"

namespace config {
namespace {

TEST(TextForm, RendersEachKindOfValue) {
  struct Case {
    Value value;
    std::string text;
  } cases[] = {
      {8080, "8080"},
      {8080.0, "8080"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {0, "0"},
      {123456, "123456"},
      {100000, "100000"},
      {1000000, "1e+06"},
      {1234567, "1.234567e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {0.000015, "1.5e-05"},
      {1e21, "1e+21"},
      {0.1 + 0.2, "0.30000000000000004"},
      {"localhost", "localhost"},
      {"", ""},
      {true, "true"},
      {false, "false"},
      {nullptr, ""},
      {Value::parse(R"({"b":1,"a":"x"})"), R"({"a":"x","b":1})"},
      {Value::parse("[1,2.5]"), "[1,2.5]"},
  };
  for (const auto& c : cases) EXPECT_EQ(TextForm(c.value), c.text) << c.value.dump();
}

TEST(TextForm, MissingValueIsEmpty) { EXPECT_EQ(TextForm(std::optional<Value>{}), ""); }

TEST(ParseWhole, AcceptsSignedDecimalDigits) {
  struct Case {
    std::string text;
    int64_t number;
  } cases[] = {
      {"0", 0}, {"42", 42}, {"+7", 7}, {"-15", -15}, {"007", 7},
      {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& c : cases) {
    auto parsed = ParseWhole(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.message();
    EXPECT_EQ(parsed.value(), c.number) << c.text;
  }
}

TEST(ParseWhole, RejectsWithTheCauseInTheMessage) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"1e+06", R"(strconv.Atoi: parsing "1e+06": invalid syntax)"},
      {"", R"(strconv.Atoi: parsing "": invalid syntax)"},
      {"seven", R"(strconv.Atoi: parsing "seven": invalid syntax)"},
      {"12.0", R"(strconv.Atoi: parsing "12.0": invalid syntax)"},
      {" 1", R"(strconv.Atoi: parsing " 1": invalid syntax)"},
      {"+-1", R"(strconv.Atoi: parsing "+-1": invalid syntax)"},
      {"-", R"(strconv.Atoi: parsing "-": invalid syntax)"},
      {"9223372036854775808", R"(strconv.Atoi: parsing "9223372036854775808": value out of range)"},
      {"-9223372036854775809", R"(strconv.Atoi: parsing "-9223372036854775809": value out of range)"},
  };
  for (const auto& c : cases) {
    auto parsed = ParseWhole(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.message(), c.message);
  }
}

TEST(ParseWhole, NumberOfAMillionOnlyParsesWhenWrittenAsText) {
  EXPECT_FALSE(ParseWhole(TextForm(Value(1000000))));
  auto quoted = ParseWhole(TextForm(Value("1000000")));
  ASSERT_TRUE(quoted);
  EXPECT_EQ(quoted.value(), 1000000);
}

}  // namespace
}  // namespace config
