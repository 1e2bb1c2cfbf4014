/*
 * Pins the results and exact failure texts of BindJSON, from the syntax pass through decoding to
 * field validation. A body reaches a stage only by passing the one before it, so a malformed body
 * never gets to decoding and a mistyped one never to validation. BindFailure and BindOk reduce a
 * case to one body and one expectation.
 */
#include <gtest/gtest.h>

#include "pkg/binding/binding.h"
#include "pkg/binding/test_records.h"

namespace binding_test {
namespace {

// Returns an empty string when binding succeeds, so an unexpected success shows up as a mismatch
// with the wanted message.
template <class T>
std::string BindFailure(std::string_view body) {
  Result<T> bound = binding::BindJSON<T>(body);
  return bound.ok() ? "" : bound.message();
}

// Uses EXPECT because ASSERT macros return void and cannot stand in a function that returns a
// value. After a failed bind the caller goes on with a default T, so its own checks may fail too.
template <class T>
T BindOk(std::string_view body) {
  Result<T> bound = binding::BindJSON<T>(body);
  EXPECT_TRUE(bound.ok()) << body << ": " << bound.message();
  return bound.ok() ? std::move(bound).value() : T{};
}

// Leading whitespace is skipped before the end is tested, so a blank body counts as empty. A body
// that breaks off after its first byte gets "unexpected EOF" instead.
TEST(BindJSON, EmptyBodyIsEOF) {
  EXPECT_EQ(BindFailure<AuthRequest>(""), "EOF");
  EXPECT_EQ(BindFailure<AuthRequest>(" \r\n\t"), "EOF");
}

// The message names the first byte that cannot continue the text. In {"a":01} the number is
// complete after its 0, so the 1 is reported as following a finished pair. For the body C3 A9 only
// the byte C3 is examined; it is shown as the Latin-1 character of that value, which is C3 83 in
// UTF-8.
TEST(BindJSON, MalformedBodiesGetTheDecodersDescription) {
  // In {"a":tru} the brace stands where the e is due, hence the "expecting" text. The last case is
  // well-formed JSON and fails only because 1e400 does not fit a double.
  const struct {
    std::string body;
    std::string message;
  } cases[] = {
      {"{", "unexpected EOF"},
      {R"({"email":"a)", "unexpected EOF"},
      {"[1,", "unexpected EOF"},
      {"-", "unexpected EOF"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"\xc3\xa9", "invalid character '\xc3\x83' looking for beginning of value"},
      {R"({"email":})", "invalid character '}' looking for beginning of value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {R"({"email" "x"})", "invalid character '\"' after object key"},
      {R"({"email":"x" "password":"y"})", "invalid character '\"' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"{,}", "invalid character ',' looking for beginning of object key string"},
      {"{'email':1}", R"(invalid character '\'' looking for beginning of object key string)"},
      {R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
      {R"({"a":tru})", "invalid character '}' in literal true (expecting 'e')"},
      {R"({"a":nul})", "invalid character '}' in literal null (expecting 'l')"},
      {R"({"a":-x})", "invalid character 'x' in numeric literal"},
      {R"({"a":01})", "invalid character '1' after object key:value pair"},
      {R"({"a":1.})", "invalid character '}' after decimal point in numeric literal"},
      {R"({"a":1e+})", "invalid character '}' in exponent of numeric literal"},
      {"{\"a\":\"\x01\"}", R"(invalid character '\x01' in string literal)"},
      {"{\"a\":\"\n\"}", R"(invalid character '\n' in string literal)"},
      {R"({"a":"\q"})", "invalid character 'q' in string escape code"},
      {R"({"a":"\u12g4"})", R"(invalid character 'g' in \u hexadecimal character escape)"},
      {R"({"a":"\ud800"})", R"(invalid \u escape: unpaired surrogate)"},
      {"{\"a\":\"\xff\"}", "invalid UTF-8 in string literal"},
      {"{} x", "invalid character 'x' after top-level value"},
      {R"({"a":1e400})", "json: number 1e400 is out of range"},
  };
  // The record type hardly matters here: these bodies fail before a field is looked up, so "a"
  // need not be a member of AuthRequest.
  for (const auto& c : cases) EXPECT_EQ(BindFailure<AuthRequest>(c.body), c.message) << c.body;
}

// The limit is 10000 open containers. The first body has one more, so its 10001st bracket is
// refused before a closing one is seen.
TEST(BindJSON, NestingDepthIsBounded) {
  const std::string deep = std::string(10001, '[') + std::string(10001, ']');
  EXPECT_EQ(BindFailure<AuthRequest>(deep), "invalid character '[' exceeded max depth");
  // Nests 9002 deep: the body, the filter object and 9000 arrays. The failure about Draw shows
  // that both the syntax pass and decoding accepted it.
  const std::string allowed = R"({"additional_filter":{"x":)" + std::string(9000, '[') + std::string(9000, ']') + "}}";
  EXPECT_EQ(BindFailure<DataTableRequest>(allowed),
            "Key: 'DataTableRequest.Draw' Error:Field validation for 'Draw' failed on the 'required' tag");
}

// The path in the message uses JSON keys and list indexes, unlike validation messages, which use
// member names. A mismatch of the whole body has no path and names the record type instead.
TEST(BindJSON, ValuesOfTheWrongTypeNameTheField) {
  // The number itself is quoted only when the target type is numeric: draw reports 1.5, while
  // search.value, a string, reports just "number". 1.0 is refused for an int32 even though its
  // value is whole, and is printed as 1. 3000000000 is refused because it exceeds 2147483647.
  const struct {
    std::string body;
    std::string message;
  } cases[] = {
      {R"({"draw":"1"})", "json: cannot unmarshal string into field DataTableRequest.draw of type int32"},
      {R"({"draw":1.5})", "json: cannot unmarshal number 1.5 into field DataTableRequest.draw of type int32"},
      {R"({"draw":1.0})", "json: cannot unmarshal number 1 into field DataTableRequest.draw of type int32"},
      {R"({"draw":3000000000})", "json: cannot unmarshal number 3000000000 into field DataTableRequest.draw of type int32"},
      {R"({"draw":-3000000000})", "json: cannot unmarshal number -3000000000 into field DataTableRequest.draw of type int32"},
      {R"({"draw":true})", "json: cannot unmarshal bool into field DataTableRequest.draw of type int32"},
      {R"({"search":"x"})", "json: cannot unmarshal string into field DataTableRequest.search of type object"},
      {R"({"search":{"value":5}})", "json: cannot unmarshal number into field DataTableRequest.search.value of type string"},
      {R"({"columns":{}})", "json: cannot unmarshal object into field DataTableRequest.columns of type array"},
      {R"({"columns":[{"data":"a"},{"searchable":"yes"}]})",
       "json: cannot unmarshal string into field DataTableRequest.columns[1].searchable of type bool"},
      {R"({"order":[[]]})", "json: cannot unmarshal array into field DataTableRequest.order[0] of type object"},
      {R"({"additional_filter":[1]})",
       "json: cannot unmarshal array into field DataTableRequest.additional_filter of type object"},
      {"[]", "json: cannot unmarshal array into value of type DataTableRequest"},
      {R"("text")", "json: cannot unmarshal string into value of type DataTableRequest"},
  };
  for (const auto& c : cases) EXPECT_EQ(BindFailure<DataTableRequest>(c.body), c.message) << c.body;

  // 1e39 fits a double, so the syntax pass lets it through; it is above the largest float, about
  // 3.4e38, and fails at the field.
  EXPECT_EQ(BindFailure<PricingRequest>(R"({"minimum_weight":1e39})"),
            "json: cannot unmarshal number 1e+39 into field PricingRequest.minimum_weight of type float32");
  EXPECT_EQ(BindFailure<PricingRequest>(R"({"components":[{"cost_component_id":1}]})"),
            "json: cannot unmarshal number into field PricingRequest.components[0].cost_component_id of type string");
}

// Validation sees the finished record, so it reports a member that was never sent in the same way
// as one sent with an empty value.
TEST(BindJSON, ValidatesAfterDecoding) {
  // Failing fields are gathered, not cut off at the first: two lines joined by a newline, without
  // one at the end.
  EXPECT_EQ(BindFailure<AuthRequest>("{}"),
            "Key: 'AuthRequest.Email' Error:Field validation for 'Email' failed on the 'required' tag\n"
            "Key: 'AuthRequest.Password' Error:Field validation for 'Password' failed on the 'required' tag");
  EXPECT_EQ(BindFailure<CreateProvinceRequest>(R"({"name":"A"})"),
            "Key: 'CreateProvinceRequest.Name' Error:Field validation for 'Name' failed on the 'min' tag");
  // One character, though two bytes in UTF-8, is still too short. The next name has two characters
  // in six bytes and passes.
  EXPECT_EQ(BindFailure<CreateProvinceRequest>(R"({"name":"\u00e9"})"),
            "Key: 'CreateProvinceRequest.Name' Error:Field validation for 'Name' failed on the 'min' tag");
  EXPECT_EQ(BindOk<CreateProvinceRequest>(R"({"name":"\u65e5\u672c"})").Name, "\xe6\x97\xa5\xe6\x9c\xac");
  // A draw of 0 is sent, yet fails "required", because a plain number holding zero counts as
  // missing.
  EXPECT_EQ(BindFailure<DataTableRequest>(R"({"draw":0,"length":10})"),
            "Key: 'DataTableRequest.Draw' Error:Field validation for 'Draw' failed on the 'required' tag");
}

// A null is accepted for a field of any type used here and leaves the default value, so only the
// validation rules can object to it.
TEST(BindJSON, NullsLeaveFieldsEmpty) {
  // BindJSON skips decoding for a null body and validates the default record, which gives the same
  // text as the body {}.
  EXPECT_EQ(BindFailure<AuthRequest>("null"),
            "Key: 'AuthRequest.Email' Error:Field validation for 'Email' failed on the 'required' tag\n"
            "Key: 'AuthRequest.Password' Error:Field validation for 'Password' failed on the 'required' tag");
  EXPECT_EQ(BindFailure<AuthRequest>(R"({"email":null,"password":"secret"})"),
            "Key: 'AuthRequest.Email' Error:Field validation for 'Email' failed on the 'required' tag");

  // A null inside a list keeps its place: columns gets one default element, not zero. Draw is set
  // because it is required.
  const auto request = BindOk<DataTableRequest>(
      R"({"draw":1,"start":null,"search":null,"order":null,"columns":[null],"additional_filter":null})");
  EXPECT_EQ(request.Start, 0);
  EXPECT_TRUE(request.Order.empty());
  ASSERT_EQ(request.Columns.size(), 1u);
  EXPECT_EQ(request.Columns[0].Data, "");
  EXPECT_TRUE(request.AdditionalFilter.is_null());
}

// Unknown members are skipped whole, whatever they nest, so "extra" needs no matching field.
TEST(BindJSON, UnknownMembersAreIgnoredAndKeysMatchIgnoringCase) {
  const auto request = BindOk<AuthRequest>(
      R"({"EMAIL":"user@example.com","extra":{"deep":[1,{"x":null}]},"Password":"secret","id":7})");
  EXPECT_EQ(request.Email, "user@example.com");
  EXPECT_EQ(request.Password, "secret");
  // A later member for the same field wins, as members are read in order.
  EXPECT_EQ(BindOk<AuthRequest>(R"({"email":"a@example.com","Email":"b@example.com","password":"secret"})").Email,
            "b@example.com");
}

// Mixes complete and partial list elements, to show that each element starts from its own defaults
// and takes nothing from the one before.
TEST(BindJSON, FillsNestedRecordsListsAndFreeObjects) {
  const auto request = BindOk<DataTableRequest>(R"({
    "draw": 3, "start": 2, "length": -1,
    "search": {"value": "jak"},
    "order": [{"column": "name", "dir": "desc"}, {"column": "id"}],
    "columns": [{"data": "name", "searchable": true, "orderable": true, "search": {"value": "ignored"}},
                {"data": "id", "searchable": false}],
    "additional_filter": {"merchant_id": null, "name": "Jakarta", "level": 2, "active": true}
  })");
  EXPECT_EQ(request.Draw, 3);
  EXPECT_EQ(request.Start, 2);
  EXPECT_EQ(request.Length, -1);
  EXPECT_EQ(request.Search.Value, "jak");
  ASSERT_EQ(request.Order.size(), 2u);
  EXPECT_EQ(request.Order[0].Column, "name");
  EXPECT_EQ(request.Order[0].Dir, "desc");
  // The second element has no "dir", so the text stays empty and does not repeat "desc".
  EXPECT_EQ(request.Order[1].Dir, "");
  ASSERT_EQ(request.Columns.size(), 2u);
  EXPECT_TRUE(request.Columns[0].Searchable);
  EXPECT_TRUE(request.Columns[0].Orderable);
  EXPECT_EQ(request.Columns[0].Search.Value, "ignored");
  EXPECT_FALSE(request.Columns[1].Orderable);
  // The free object is kept as JSON: its null member survives, and the number and the bool keep
  // their types.
  EXPECT_EQ(request.AdditionalFilter, nlohmann::json::parse(R"({"merchant_id":null,"name":"Jakarta","level":2,"active":true})"));
}

// Components is an optional list, which lets "required" tell a list that was sent empty from one
// that was not sent.
TEST(BindJSON, OptionalListsTellAbsentFromEmpty) {
  // Left without its closing brace, so that each case can append members and close the object
  // itself.
  const std::string base = R"({"lead_time":"2","minimum_weight":1.5)";
  const auto with_empty = BindOk<PricingRequest>(base + R"(,"components":[]})");
  ASSERT_TRUE(with_empty.Components.has_value());
  // An empty list passes "required" because the optional holds a value.
  EXPECT_TRUE(with_empty.Components->empty());
  EXPECT_FLOAT_EQ(with_empty.MinimumWeight, 1.5f);

  // Absent and null both leave the optional without a value, so they share this message.
  const std::string missing = "Key: 'PricingRequest.Components' Error:Field validation for 'Components' failed on the 'required' tag";
  EXPECT_EQ(BindFailure<PricingRequest>(base + "}"), missing);
  EXPECT_EQ(BindFailure<PricingRequest>(base + R"(,"components":null})"), missing);
  // Rules apply inside list elements too. Element 0 passes without a "value"; element 1 lacks its
  // id, and its index appears in the path.
  EXPECT_EQ(BindFailure<PricingRequest>(base + R"(,"components":[{"cost_component_id":"a"},{"value":"5"}]})"),
            "Key: 'PricingRequest.Components[1].CostComponentID' Error:Field validation for 'CostComponentID' failed on the 'required' tag");
  // The empty list is accepted here while the weight of 0 is not: zero fails "required" for a
  // plain number.
  EXPECT_EQ(BindFailure<PricingRequest>(R"({"lead_time":"2","minimum_weight":0,"components":[]})"),
            "Key: 'PricingRequest.MinimumWeight' Error:Field validation for 'MinimumWeight' failed on the 'required' tag");
}

TEST(BindJSON, DecodesEveryScalarKind) {
  const auto scalars = BindOk<Scalars>(
      R"({"text":"a\"b\n\u00e9","count":-7,"big":9223372036854775807,"small":4294967295,"ratio":0.25,"weight":2.5,"flag":true,"maybe":0,"note":""})");
  EXPECT_EQ(scalars.Text, "a\"b\n\xc3\xa9");
  EXPECT_EQ(scalars.Count, -7);
  EXPECT_EQ(scalars.Big, INT64_MAX);
  EXPECT_EQ(scalars.Small, UINT32_MAX);
  EXPECT_EQ(scalars.Ratio, 0.25);
  EXPECT_EQ(scalars.Weight, 2.5f);
  EXPECT_TRUE(scalars.Flag);
  // An optional equals 0 only if it holds a value, so this also proves that a zero sent is not
  // taken for an absent one. The same goes for the empty note below.
  EXPECT_EQ(scalars.Maybe, 0);
  EXPECT_EQ(scalars.Note, "");
  // A negative number is refused for an unsigned field; it does not wrap round to 4294967295.
  EXPECT_EQ(BindFailure<Scalars>(R"({"small":-1})"),
            "json: cannot unmarshal number -1 into field Scalars.small of type uint32");
  // One optional is null and the other absent; both end up without a value.
  const auto absent = BindOk<Scalars>(R"({"maybe":null})");
  EXPECT_FALSE(absent.Maybe.has_value());
  EXPECT_FALSE(absent.Note.has_value());
}

}  // namespace
}  // namespace binding_test
