// The tariff's request records as a create, an update and a match bind them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "internal/handlers/dto/basic_pricing.h"
#include "pkg/binding/binding.h"

namespace dto {
namespace {

// Builds the line expected for one failed rule. `key` is passed only where the path differs from
// the field name: with "Components[1].CostComponentID" the indexed path follows the record name,
// while the text after "validation for" keeps the bare CostComponentID.
std::string Line(const std::string& field, const std::string& rule, const std::string& key = "") {
  return "Key: 'CreateBasicPricingRequest." + (key.empty() ? field : key) + "' Error:Field validation for '" + field +
         "' failed on the '" + rule + "' tag";
}

// Returns a body that passes every rule, so a test can alter one member and put the failure down
// to that change.
nlohmann::json ValidBody() {
  nlohmann::json body;
  for (const char* key : {"province_source_id", "city_source_id", "district_source_id", "subdistrict_source_id",
                          "postal_code_source_id", "province_destination_id", "city_destination_id",
                          "district_destination_id", "subdistrict_destination_id", "postal_code_destination_id",
                          "package_type_id", "moda_id"}) {
    // Each ID contains its own key, so a value bound to the wrong member shows up in the
    // comparison.
    body[key] = std::string("id-of-") + key;
  }
  body["lead_time"] = "2-3 days";
  body["minimum_weight"] = 1.5;
  // The second component has no value, which the binding test reads back as an empty string.
  body["components"] = nlohmann::json::array({{{"cost_component_id", "c1"}, {"value", "1000"}}, {{"cost_component_id", "c2"}}});
  return body;
}

// Returns the error text, or an empty string when the body binds, so a case can state success as
// "".
std::string Failure(const nlohmann::json& body) {
  auto bound = binding::BindJSON<CreateBasicPricingRequest>(body.dump());
  return bound.ok() ? "" : bound.message();
}

TEST(CreateBasicPricingRequest, BindsEveryMemberByItsKey) {
  auto bound = binding::BindJSON<CreateBasicPricingRequest>(ValidBody().dump());
  ASSERT_TRUE(bound.ok()) << bound.message();
  EXPECT_EQ(bound->ProvinceSourceID, "id-of-province_source_id");
  EXPECT_EQ(bound->PostalCodeDestinationID, "id-of-postal_code_destination_id");
  EXPECT_EQ(bound->ModaID, "id-of-moda_id");
  EXPECT_EQ(bound->LeadTime, "2-3 days");
  EXPECT_FLOAT_EQ(bound->MinimumWeight, 1.5f);
  ASSERT_TRUE(bound->Components.has_value());
  ASSERT_EQ(bound->Components->size(), 2u);
  EXPECT_EQ((*bound->Components)[0].CostComponentID, "c1");
  EXPECT_EQ((*bound->Components)[0].Value, "1000");
  EXPECT_EQ((*bound->Components)[1].Value, "");
}

// Fixes both the extent and the order of the report: checking goes on after the first failure, and
// the lines follow Fields().
TEST(CreateBasicPricingRequest, EmptyBodyNamesEveryRuleInFieldOrder) {
  const std::string expected =
      Line("ProvinceSourceID", "required") + "\n" + Line("CitySourceID", "required") + "\n" +
      Line("DistrictSourceID", "required") + "\n" + Line("SubdistrictSourceID", "required") + "\n" +
      Line("PostalCodeSourceID", "required") + "\n" + Line("ProvinceDestinationID", "required") + "\n" +
      Line("CityDestinationID", "required") + "\n" + Line("DistrictDestinationID", "required") + "\n" +
      Line("SubdistrictDestinationID", "required") + "\n" + Line("PostalCodeDestinationID", "required") + "\n" +
      Line("PackageTypeID", "required") + "\n" + Line("ModaID", "required") + "\n" + Line("LeadTime", "required") +
      "\n" + Line("MinimumWeight", "required") + "\n" + Line("Components", "required");
  EXPECT_EQ(Failure(nlohmann::json::object()), expected);
}

// Shows what `required` counts as missing: an empty list passes, while an absent list, a null list
// and a weight of 0 fail. In the last case element 0 has its cost component, so only indexes 1 and
// 2 are reported, the latter being the null element.
TEST(CreateBasicPricingRequest, ComponentListAndWeightRules) {
  const struct {
    const char* what;
    nlohmann::json components;  // a discarded value leaves the member out
    double weight;
    std::string failure;
  } cases[] = {
      {"empty list", nlohmann::json::array(), 1.5, ""},
      {"missing list", nlohmann::json(nlohmann::json::value_t::discarded), 1.5, Line("Components", "required")},
      {"null list", nullptr, 1.5, Line("Components", "required")},
      {"zero weight", nlohmann::json::array(), 0, Line("MinimumWeight", "required")},
      {"element without cost component",
       nlohmann::json::array({{{"cost_component_id", "c1"}}, {{"value", "5"}}, nullptr}),
       1.5,
       Line("CostComponentID", "required", "Components[1].CostComponentID") + "\n" +
           Line("CostComponentID", "required", "Components[2].CostComponentID")},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so that an erased or replaced list does not carry over into the
    // next one.
    nlohmann::json body = ValidBody();
    body["minimum_weight"] = c.weight;
    // Null is a case of its own, so absence needs a different marker; erasing drops the key,
    // whereas assigning nullptr would send a null.
    if (c.components.is_discarded()) {
      body.erase("components");
    } else {
      body["components"] = c.components;
    }
    EXPECT_EQ(Failure(body), c.failure) << c.what;
  }
}

// A wrong type is reported with the path in JSON keys, components[1].value, and not in member
// names as a failed rule is.
TEST(CreateBasicPricingRequest, ElementOfTheWrongTypeNamesItsPlace) {
  nlohmann::json body = ValidBody();
  body["components"][1]["value"] = 5;
  EXPECT_EQ(Failure(body),
            "json: cannot unmarshal number into field CreateBasicPricingRequest.components[1].value of type string");
}

TEST(BasicPricingMatchRequest, IdIsRequiredWithoutALengthRule) {
  auto empty = binding::BindJSON<BasicPricingMatchRequest>("{}");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.message(),
            "Key: 'BasicPricingMatchRequest.ID' Error:Field validation for 'ID' failed on the 'required' tag");
  // One character is enough, since the only rule is presence.
  auto short_id = binding::BindJSON<BasicPricingMatchRequest>(R"({"id":"x"})");
  ASSERT_TRUE(short_id.ok()) << short_id.message();
  EXPECT_EQ(short_id->ID, "x");
}

}  // namespace
}  // namespace dto
