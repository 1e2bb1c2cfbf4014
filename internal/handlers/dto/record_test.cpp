// The reply records of every resource against their row types: each reply
// field must take its column's value, whatever the column's kind.
#include "internal/handlers/dto/record.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <type_traits>

#include "internal/handlers/router/city/city.h"
#include "internal/handlers/router/cost_component/cost_component.h"
#include "internal/handlers/router/district/district.h"
#include "internal/handlers/router/moda/moda.h"
#include "internal/handlers/router/package_type/package_type.h"
#include "internal/handlers/router/postal_code/postal_code.h"
#include "internal/handlers/router/province/province.h"
#include "internal/handlers/router/subdistrict/subdistrict.h"

namespace dto {
namespace {

// A distinct value of the field's kind for every reply field, by key.
template <class Reply>
json::Value SampleReply() {
  json::Value sample = json::Value::object();
  int n = 0;
  binding::ForEachField<Reply>([&](const auto& field) {
    using Member = std::decay_t<decltype(Reply{}.*(field.member))>;
    using Kind = typename std::conditional_t<binding::Optional<Member>, Member, std::optional<Member>>::value_type;
    // Counting before use gives the first field 1, so a text field "id" in first place becomes
    // "id-1" and an integer in second place becomes 102. Text and number fields thus differ from
    // their neighbours, and a mix-up between columns shows in the comparison.
    ++n;
    if constexpr (binding::Text<Kind>) {
      sample[std::string(field.key)] = std::string(field.key) + "-" + std::to_string(n);
    } else if constexpr (binding::Integer<Kind>) {
      sample[std::string(field.key)] = 100 + n;
    } else if constexpr (binding::Floating<Kind>) {
      // A half is exact in binary, also in a 32-bit float, so the value survives the round trip
      // without rounding.
      sample[std::string(field.key)] = 0.5 + n;
    } else {
      // This differs from the false of a value-initialized member, so an unfilled flag is noticed.
      sample[std::string(field.key)] = true;
    }
  });
  return sample;
}

template <class Routes>
class ReplyMapping : public ::testing::Test {};

using AllRoutes = ::testing::Types<handlers::ProvinceRoutes, handlers::CityRoutes, handlers::DistrictRoutes,
                                   handlers::SubdistrictRoutes, handlers::PostalCodeRoutes, handlers::ModaRoutes,
                                   handlers::PackageTypeRoutes, handlers::CostComponentRoutes>;
// "postal code" names the suite of PostalCodeRoutes "PostalCode".
struct ResourceName {
  template <class Routes>
  static std::string GetName(int) {
    std::string name;
    bool word_start = true;
    // For "package type", p becomes P, the space is dropped and marks a word start, and t becomes
    // T, giving "PackageType".
    for (char c : Routes::kName) {
      if (c == ' ') {
        word_start = true;
      } else {
        // The cast to unsigned char keeps std::toupper defined for negative char values.
        name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        word_start = false;
      }
    }
    return name;
  }
};
TYPED_TEST_SUITE(ReplyMapping, AllRoutes, ResourceName);

// The sample travels from JSON to a row, from the row to a reply and back to JSON, and must return
// unchanged, which covers Row::FromJSON, FromRow and ToJSON together.
TYPED_TEST(ReplyMapping, EveryReplyFieldTakesItsColumnOfTheSameKind) {
  using Row = typename TypeParam::Usecase::Row;
  using Reply = typename TypeParam::Reply;
  const json::Value sample = SampleReply<Reply>();
  // Decoding fails when a column's kind differs from its reply field's.
  Result<Row> row = Row::FromJSON(sample);
  ASSERT_TRUE(row.ok()) << row.message();
  EXPECT_EQ(ToJSON(FromRow<Reply>(*row)), sample);
}

TYPED_TEST(ReplyMapping, NullColumnsReachTheReplyAsNull) {
  using Row = typename TypeParam::Usecase::Row;
  using Reply = typename TypeParam::Reply;
  Row row{};
  row.id = "01J0TEST000000000000000001";
  const json::Value reply = ToJSON(FromRow<Reply>(row));
  // The row's own JSON tells which columns are null: one that is null there must be null in the
  // reply, and one with a default value must keep it.
  for (const auto& [key, value] : reply.items()) {
    if (key == "id") {
      EXPECT_EQ(value, row.id);
    } else if (!row.ToJSON()[key].is_null()) {
      EXPECT_EQ(value, row.ToJSON()[key]) << key << ": a non-optional column keeps its value";
    } else {
      EXPECT_TRUE(value.is_null()) << key;
    }
  }
}

}  // namespace
}  // namespace dto
