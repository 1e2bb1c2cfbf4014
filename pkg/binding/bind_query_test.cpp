/*
 * Pins how BindQuery turns text parameters into typed fields, through both its map and its lookup
 * overload. Parameters are parsed first and the filled record is then validated, so a parse
 * failure hides any validation failure. The parser's messages are compared word for word because
 * callers receive them unchanged.
 */
#include <gtest/gtest.h>

#include "pkg/binding/binding.h"
#include "pkg/binding/test_records.h"

namespace binding_test {
namespace {

// Has text members without rules, so absent and empty parameters both bind. In Fields the first
// name is the member's and the second is the query key.
struct ProvinceFilterAllRequest {
  std::string ID;
  std::string Name;
  std::string MerchantID;
  static constexpr auto kName = "ProvinceFilterAllRequest";
  static auto Fields() {
    return binding::Fields(binding::Field("ID", "id", &ProvinceFilterAllRequest::ID),
                           binding::Field("Name", "name", &ProvinceFilterAllRequest::Name),
                           binding::Field("MerchantID", "merchant_id", &ProvinceFilterAllRequest::MerchantID));
  }
};

// The key "other" matches no field and is ignored. An absent id and an empty merchant_id both end
// as empty text.
TEST(BindQuery, FillsTextMembersByKey) {
  auto bound = binding::BindQuery<ProvinceFilterAllRequest>({{"name", "DKI Jakarta"}, {"merchant_id", ""}, {"other", "x"}});
  ASSERT_TRUE(bound.ok()) << bound.message();
  EXPECT_EQ(bound->ID, "");
  EXPECT_EQ(bound->Name, "DKI Jakarta");
  EXPECT_EQ(bound->MerchantID, "");

  // The spelled-out type selects the map overload; a query without parameters is not a failure in
  // itself.
  auto none = binding::BindQuery<ProvinceFilterAllRequest>(std::map<std::string, std::string>{});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->Name, "");
}

TEST(BindQuery, ParsesNumbersAndBools) {
  // The lookup returns nullopt for an absent key and a string, perhaps empty, for a present one.
  // The two optionals at the end depend on that difference.
  const binding::QueryLookup lookup = [](std::string_view key) -> std::optional<std::string> {
    // The transparent comparator lets find take the string_view directly, without building a
    // string for each key.
    const std::map<std::string, std::string, std::less<>> query = {
        {"text", "t"}, {"count", "-42"}, {"big", "+9223372036854775807"}, {"small", "7"}, {"ratio", "1e-3"},
        {"weight", "2.5"}, {"flag", "True"}, {"maybe", ""}, {"note", ""}};
    const auto found = query.find(key);
    return found == query.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
  auto bound = binding::BindQuery<Scalars>(lookup);
  ASSERT_TRUE(bound.ok()) << bound.message();
  EXPECT_EQ(bound->Text, "t");
  EXPECT_EQ(bound->Count, -42);
  // The text carries a leading plus sign, which the integer parser accepts, at the very top of the
  // range.
  EXPECT_EQ(bound->Big, INT64_MAX);
  EXPECT_EQ(bound->Small, 7u);
  EXPECT_EQ(bound->Ratio, 0.001);
  EXPECT_EQ(bound->Weight, 2.5f);
  EXPECT_TRUE(bound->Flag);
  EXPECT_FALSE(bound->Maybe.has_value());  // empty text leaves a number empty
  EXPECT_EQ(bound->Note, "");              // but present text is kept
}

// Integers are plain decimal: no spaces, underscores, hex prefix or fraction. The quoted input is
// escaped, so a"b appears as "a\"b".
TEST(BindQuery, ParserFailuresCarryTheParsersText) {
  // The field's type picks the parser named in the message. A minus sign is therefore invalid
  // syntax for the unsigned small, not a range failure. 2147483648 is one above the int32 maximum,
  // and 1e39 fits the double ratio but not the float weight.
  const struct {
    std::string key;
    std::string text;
    std::string message;
  } cases[] = {
      {"count", "x", R"(strconv.ParseInt: parsing "x": invalid syntax)"},
      {"count", "1.5", R"(strconv.ParseInt: parsing "1.5": invalid syntax)"},
      {"count", "1_000", R"(strconv.ParseInt: parsing "1_000": invalid syntax)"},
      {"count", "0x10", R"(strconv.ParseInt: parsing "0x10": invalid syntax)"},
      {"count", " 1", R"(strconv.ParseInt: parsing " 1": invalid syntax)"},
      {"count", "-", R"(strconv.ParseInt: parsing "-": invalid syntax)"},
      {"count", "2147483648", R"(strconv.ParseInt: parsing "2147483648": value out of range)"},
      {"count", "a\"b", R"(strconv.ParseInt: parsing "a\"b": invalid syntax)"},
      {"maybe", "\x01", R"(strconv.ParseInt: parsing "\x01": invalid syntax)"},
      {"big", "9223372036854775808", R"(strconv.ParseInt: parsing "9223372036854775808": value out of range)"},
      {"big", "99999999999999999999999", R"(strconv.ParseInt: parsing "99999999999999999999999": value out of range)"},
      {"small", "-1", R"(strconv.ParseUint: parsing "-1": invalid syntax)"},
      {"small", "4294967296", R"(strconv.ParseUint: parsing "4294967296": value out of range)"},
      {"ratio", "abc", R"(strconv.ParseFloat: parsing "abc": invalid syntax)"},
      {"ratio", "+-1", R"(strconv.ParseFloat: parsing "+-1": invalid syntax)"},
      {"ratio", "1e400", R"(strconv.ParseFloat: parsing "1e400": value out of range)"},
      {"weight", "1e39", R"(strconv.ParseFloat: parsing "1e39": value out of range)"},
      {"flag", "yes", R"(strconv.ParseBool: parsing "yes": invalid syntax)"},
  };
  for (const auto& c : cases) {
    auto bound = binding::BindQuery<Scalars>({{c.key, c.text}});
    // ASSERT ends the test here, so message() is not read from a successful result.
    ASSERT_FALSE(bound.ok()) << c.key << "=" << c.text;
    EXPECT_EQ(bound.message(), c.message);
  }
}

// Leading zeros do not mean octal: 007 is 7. Both ends of the int32 range are included, since the
// negative end reaches one further than the positive.
TEST(BindQuery, NumberEdgesThatParse) {
  const struct {
    std::string text;
    int expected;
  } ints[] = {{"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX}, {"+5", 5}, {"-0", 0}, {"007", 7}};
  for (const auto& c : ints) {
    auto bound = binding::BindQuery<Scalars>({{"count", c.text}});
    ASSERT_TRUE(bound.ok()) << c.text << ": " << bound.message();
    EXPECT_EQ(bound->Count, c.expected);
  }
  // A fraction may start with its point here, while a JSON body needs a digit before it. "0" is
  // read as false.
  auto big = binding::BindQuery<Scalars>({{"big", "-9223372036854775808"}, {"ratio", ".5"}, {"flag", "0"}});
  ASSERT_TRUE(big.ok()) << big.message();
  EXPECT_EQ(big->Big, INT64_MIN);
  EXPECT_EQ(big->Ratio, 0.5);
  EXPECT_FALSE(big->Flag);
}

// "A" parses as text and fails only afterwards, with the same line that a JSON body gives.
TEST(BindQuery, ValidatesAfterFilling) {
  auto bound = binding::BindQuery<CreateProvinceRequest>({{"name", "A"}});
  ASSERT_FALSE(bound.ok());
  EXPECT_EQ(bound.message(), "Key: 'CreateProvinceRequest.Name' Error:Field validation for 'Name' failed on the 'min' tag");
}

}  // namespace
}  // namespace binding_test
