/*
 * Checks the JSON encoder by comparing complete output strings, so quotes, separators and escapes
 * all count. Two helpers reduce a successful call to a plain string, while the failure tests call
 * Encode or AppendEncoded directly and look at the result and, where the wording matters, its
 * message. The ordering test builds both a record and a map, because the two value types order
 * their members differently.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pkg/json/json.h"

namespace {

std::string Quoted(std::string_view text) {
  std::string out;
  json::AppendQuoted(out, text);
  return out;
}

// Reports a failed encoding without ending the test and then returns an empty string, which no
// JSON text equals, so the caller's comparison fails too.
std::string EncodeOk(const json::Value& value) {
  auto encoded = json::Encode(value);
  EXPECT_TRUE(encoded.ok()) << encoded.message();
  return encoded.ok() ? encoded.value() : std::string();
}

struct EscapeCase {
  std::string input;
  std::string expected;
};

TEST(AppendQuoted, EscapesLikeTheReplyEncoding) {
  // The input with an embedded zero byte gives its length, 12, because construction from a plain
  // literal would stop at that zero after "nul".
  const EscapeCase cases[] = {
      {"plain text", R"("plain text")"},
      {"\"quoted\" \\ path", R"("\"quoted\" \\ path")"},
      {"line\nfeed\rtab\t", R"("line\nfeed\rtab\t")"},
      {std::string("nul\0bell\x07\b\f\x1f", 12), R"("nul\u0000bell\u0007\u0008\u000c\u001f")"},
      {"<b>a & b</b>", R"("\u003cb\u003ea \u0026 b\u003c/b\u003e")"},
      {"del\x7f slash /", "\"del\x7f slash /\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"sep\xe2\x80\xa8para\xe2\x80\xa9", R"("sep\u2028para\u2029")"},
      {"bad\xff", R"("bad\ufffd")"},
      {"\xc3", R"("\ufffd")"},                        // truncated two-byte sequence
      {"\xe2\x82", R"("\ufffd\ufffd")"},              // each byte of a truncated sequence
      {"\xc0\xaf", R"("\ufffd\ufffd")"},              // overlong form
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},    // surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quoted(c.input), c.expected) << c.input;
}

TEST(Encode, RecordsKeepInsertionOrderAndMapsSortByBytes) {
  json::Value record;
  record["success"] = true;
  record["message"] = "x";
  record["data"] = json::Value::array({1, nullptr, "a"});
  EXPECT_EQ(EncodeOk(record), R"({"success":true,"message":"x","data":[1,null,"a"]})");

  json::Map map;
  // Inserted out of order on purpose: by bytes, B (0x42) comes before _ (0x5F), a (0x61), b (0x62)
  // and the two-byte key that starts with 0xC3.
  map["b"] = 1;
  map["a"] = 2;
  map["B"] = 3;
  map["\xc3\xa9"] = 4;
  map["_"] = 5;
  auto encoded = json::Encode(map);
  ASSERT_TRUE(encoded.ok());
  EXPECT_EQ(encoded.value(), "{\"B\":3,\"_\":5,\"a\":2,\"b\":1,\"\xc3\xa9\":4}");
}

TEST(Encode, WritesScalarsAndEmptyContainers) {
  EXPECT_EQ(EncodeOk(json::Value::array({json::Value::array(), json::Value::object(), false, nullptr})),
            "[[],{},false,null]");
  // Both integer limits need more digits than a double holds exactly, so a detour through floating
  // point would change the text.
  EXPECT_EQ(EncodeOk(json::Value(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(EncodeOk(json::Value(std::numeric_limits<uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(EncodeOk(json::Value(3.0)), "3");
  EXPECT_EQ(EncodeOk(json::Value(-0.5)), "-0.5");
  EXPECT_EQ(EncodeOk(json::Value(1e21)), "1e+21");
  EXPECT_EQ(EncodeOk(json::Value(json::Float32AsDouble(1.1f))), "1.1");
}

TEST(Encode, EscapesKeysAndTextInsideNestedValues) {
  json::Value value;
  // A braced list of pairs that start with a string becomes an object, so the inner value is {"x":
  // ...}, while array() forces a list.
  value["<k>"] = json::Value::array({"a&b", json::Value{{"x", "\xff"}}});
  EXPECT_EQ(EncodeOk(value), R"({"\u003ck\u003e":["a\u0026b",{"x":"\ufffd"}]})");
}

TEST(Encode, RefusesValuesJsonCannotHold) {
  const struct {
    json::Value value;
    std::string message;
  } cases[] = {
      {json::Value(std::nan("")), "json: unsupported value: NaN"},
      {json::Value::array({1, std::numeric_limits<double>::infinity()}), "json: unsupported value: +Inf"},
      {json::Value{{"x", -std::numeric_limits<double>::infinity()}}, "json: unsupported value: -Inf"},
      {json::Value::binary({1, 2}), "json: unsupported type: binary"},
      {json::Value(json::Value::value_t::discarded), "json: unsupported value: discarded"},
  };
  for (const auto& c : cases) {
    auto encoded = json::Encode(c.value);
    ASSERT_FALSE(encoded.ok());
    EXPECT_EQ(encoded.message(), c.message);
  }
}

TEST(AppendEncoded, LeavesOutputUntouchedOnFailure) {
  std::string out = "prefix";
  EXPECT_TRUE(json::AppendEncoded(out, json::Value{{"a", 1}}).ok());
  EXPECT_EQ(out, R"(prefix{"a":1})");
  // The 1 precedes the NaN, so text already written for the array would show up here if it were
  // not taken back.
  EXPECT_FALSE(json::AppendEncoded(out, json::Value::array({1, std::nan("")})).ok());
  EXPECT_EQ(out, R"(prefix{"a":1})");
}

TEST(Encode, RefusesNestingBeyondTheDepthLimit) {
  json::Value deep = json::Value::array();
  // Each round wraps the previous value in one more array, ending at 20001 levels; the move avoids
  // copying the whole nest every time.
  for (int i = 0; i < 20000; ++i) deep = json::Value::array({std::move(deep)});
  EXPECT_FALSE(json::Encode(deep).ok());
}

}  // namespace
