/*
 * Checks the failure text of binding::Validate by comparing whole strings, so the wording, the
 * order and the number of lines are fixed together. Failure turns a record into that text and Line
 * builds the expected text for one failed rule. The cases go from flat records with text rules
 * through numbers, flags, lists and optionals to nested records and list elements.
 */
#include <gtest/gtest.h>

#include "pkg/binding/binding.h"
#include "pkg/binding/test_records.h"

namespace binding_test {
namespace {

// Spells the text out apart from AppendFailure, so a change of wording there shows up as a failed
// comparison.
std::string Line(const std::string& key, const std::string& field, const std::string& rule) {
  return "Key: '" + key + "' Error:Field validation for '" + field + "' failed on the '" + rule + "' tag";
}

// An empty result stands for success; this is unambiguous because Validate fails only with a
// non-empty text.
template <class T>
std::string Failure(const T& record) {
  Status status = binding::Validate(record);
  return status.ok() ? "" : status.message();
}

TEST(Validate, ReportsEveryFailingFieldInFieldOrder) {
  // Both texts are empty and fail at required, so the later email and min rules of the same fields
  // add no line.
  EXPECT_EQ(Failure(AuthRequest{}), Line("AuthRequest.Email", "Email", "required") + "\n" +
                                        Line("AuthRequest.Password", "Password", "required"));
  EXPECT_EQ(Failure(AuthRequest{"not-an-address", "abcd"}),
            Line("AuthRequest.Email", "Email", "email") + "\n" + Line("AuthRequest.Password", "Password", "min"));
  // Four characters fail and five pass, which pins the minimum for Password at 5.
  EXPECT_EQ(Failure(AuthRequest{"user@example.com", "abcd"}), Line("AuthRequest.Password", "Password", "min"));
  EXPECT_EQ(Failure(AuthRequest{"user@example.com", "abcde"}), "");
}

TEST(Validate, TextLengthsCountCharactersNotBytes) {
  // "a" fails and "ab" passes, so the minimum is 2. The two-byte "\xc3\xa9" would pass if bytes
  // were counted.
  const struct {
    std::string name;
    std::string rule;  // empty when valid
  } names[] = {
      {"", "required"},      {"a", "min"},        {"\xc3\xa9", "min"},  // one two-byte character
      {"ab", ""},            {"\xe6\x97\xa5\xe6\x9c\xac", ""},          // two three-byte characters
      {"\xff\xfe", ""},                                                  // two bad bytes count as two
  };
  for (const auto& c : names) {
    EXPECT_EQ(Failure(CreateProvinceRequest{c.name}),
              c.rule.empty() ? "" : Line("CreateProvinceRequest.Name", "Name", c.rule))
        << c.name;
  }
  // The ID must be exactly 26 characters long, so one less and one more fail under the same rule
  // name.
  EXPECT_EQ(Failure(MatchRequest{std::string(25, 'A')}), Line("MatchRequest.ID", "ID", "len"));
  EXPECT_EQ(Failure(MatchRequest{std::string(27, 'A')}), Line("MatchRequest.ID", "ID", "len"));
  EXPECT_EQ(Failure(MatchRequest{std::string(26, 'A')}), "");
  std::string wide;
  // 26 two-byte characters make 52 bytes, which pass len only when runes are counted.
  for (int i = 0; i < 26; ++i) wide += "\xc3\xa9";
  EXPECT_EQ(Failure(MatchRequest{wide}), "");
}

// Nick does not carry required, yet an absent one still fails its min rule. Level carries required
// before len, so the rule named tells an absent value from a wrong one.
struct Limits {
  int Count = 0;
  double Ratio = 0;
  bool Agreed = false;
  std::vector<std::string> Tags;
  std::optional<std::string> Nick;
  std::optional<int> Level;
  static constexpr auto kName = "Limits";
  static auto Fields() {
    return binding::Fields(binding::Field("Count", "count", &Limits::Count, "min=2"),
                           binding::Field("Ratio", "ratio", &Limits::Ratio, "required"),
                           binding::Field("Agreed", "agreed", &Limits::Agreed, "required"),
                           binding::Field("Tags", "tags", &Limits::Tags, "required,len=2"),
                           binding::Field("Nick", "nick", &Limits::Nick, "min=3"),
                           binding::Field("Level", "level", &Limits::Level, "required,len=4"));
  }
};

TEST(Validate, NumbersBoolsListsAndOptionals) {
  // The limited values sit right at their bounds: 2 for min=2, two tags for len=2, three
  // characters for min=3 and 4 for len=4.
  const Limits valid{2, 0.5, true, {"a", "b"}, std::string("bob"), 4};
  EXPECT_EQ(Failure(valid), "");

  // Under required, a Ratio of 0 and a false Agreed count as missing. Tags and Level stop at
  // required and do not reach len.
  EXPECT_EQ(Failure(Limits{}), Line("Limits.Count", "Count", "min") + "\n" + Line("Limits.Ratio", "Ratio", "required") +
                                   "\n" + Line("Limits.Agreed", "Agreed", "required") + "\n" +
                                   Line("Limits.Tags", "Tags", "required") + "\n" + Line("Limits.Nick", "Nick", "min") +
                                   "\n" + Line("Limits.Level", "Level", "required"));

  Limits wrong = valid;
  // One tag satisfies required, so the line names len instead.
  wrong.Tags = {"a"};
  wrong.Nick = "bo";
  wrong.Level = 0;  // present: passes required, then fails len
  EXPECT_EQ(Failure(wrong), Line("Limits.Tags", "Tags", "len") + "\n" + Line("Limits.Nick", "Nick", "min") + "\n" +
                                Line("Limits.Level", "Level", "len"));
}

TEST(Validate, DescendsIntoRecordsAndListElements) {
  // Element 0 gives no line but still takes its index, so the failing elements are named [1] and
  // [2].
  PricingRequest request{"2 days", 1.5f, std::vector<ComponentRequest>{{"c1", ""}, {"", "x"}, {"", ""}}};
  EXPECT_EQ(Failure(request),
            Line("PricingRequest.Components[1].CostComponentID", "CostComponentID", "required") + "\n" +
                Line("PricingRequest.Components[2].CostComponentID", "CostComponentID", "required"));

  request.Components = std::vector<ComponentRequest>{};  // present and empty passes required
  EXPECT_EQ(Failure(request), "");
  // With no list present the member itself fails, so the key carries no index and no element is
  // visited.
  request.Components.reset();
  request.MinimumWeight = 0;
  EXPECT_EQ(Failure(request), Line("PricingRequest.MinimumWeight", "MinimumWeight", "required") + "\n" +
                                  Line("PricingRequest.Components", "Components", "required"));
}

struct Inner {
  std::string Code;
  static constexpr auto kName = "Inner";
  static auto Fields() { return binding::Fields(binding::Field("Code", "code", &Inner::Code, "required")); }
};

struct Outer {
  std::string Before;
  Inner Detail;
  std::string After;
  static constexpr auto kName = "Outer";
  static auto Fields() {
    // Detail needs no rule: ValidateNested descends into a record member whatever its parent
    // declares.
    return binding::Fields(binding::Field("Before", "before", &Outer::Before, "required"),
                           binding::Field("Detail", "detail", &Outer::Detail),
                           binding::Field("After", "after", &Outer::After, "required"));
  }
};

TEST(Validate, NestedRecordFailuresKeepTheirPlaceInFieldOrder) {
  // The key grows to Outer.Detail.Code and is cut back to Outer afterwards, which the last line
  // depends on.
  EXPECT_EQ(Failure(Outer{}), Line("Outer.Before", "Before", "required") + "\n" +
                                  Line("Outer.Detail.Code", "Code", "required") + "\n" +
                                  Line("Outer.After", "After", "required"));
}

}  // namespace
}  // namespace binding_test
