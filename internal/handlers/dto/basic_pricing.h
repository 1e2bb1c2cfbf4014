/*
 * Declares the records that tariff requests are bound into and the records that replies are built
 * from. Each record lists its members in Fields(), giving a member name, a JSON key, a member
 * pointer and, where a value is checked, a rule string. Binding finds a value by its key, while a
 * failed rule is reported with kName and the member name. A request member without a rule may be
 * left out. The component request nests inside the create record and is checked element by
 * element.
 */
#pragma once
// Request and reply records of the tariff (basic pricing) resource.
#include <optional>
#include <string>
#include <vector>

#include "pkg/binding/field.h"

namespace dto {

// Criteria for selecting tariffs. Every member is optional and has no rule, so a request that
// names none of them still binds, and the type can tell an omitted criterion from an empty string.
// There is no criterion for lead time, minimum weight or components.
struct BasicPricingFilterAllRequest {
  std::optional<std::string> ID;
  std::optional<std::string> ProvinceSourceID;
  std::optional<std::string> CitySourceID;
  std::optional<std::string> DistrictSourceID;
  std::optional<std::string> SubdistrictSourceID;
  std::optional<std::string> PostalCodeSourceID;
  std::optional<std::string> ProvinceDestinationID;
  std::optional<std::string> CityDestinationID;
  std::optional<std::string> DistrictDestinationID;
  std::optional<std::string> SubdistrictDestinationID;
  std::optional<std::string> PostalCodeDestinationID;
  std::optional<std::string> PackageTypeID;
  std::optional<std::string> ModaID;
  std::optional<std::string> MerchantID;
  static constexpr auto kName = "BasicPricingFilterAllRequest";
  static auto Fields() {
    using R = BasicPricingFilterAllRequest;
    // Every key here also occurs in the tariff reply, so a value read from a reply can be sent
    // back as a criterion under the same name.
    return binding::Fields(binding::Field("ID", "id", &R::ID),
                           binding::Field("ProvinceSourceID", "province_source_id", &R::ProvinceSourceID),
                           binding::Field("CitySourceID", "city_source_id", &R::CitySourceID),
                           binding::Field("DistrictSourceID", "district_source_id", &R::DistrictSourceID),
                           binding::Field("SubdistrictSourceID", "subdistrict_source_id", &R::SubdistrictSourceID),
                           binding::Field("PostalCodeSourceID", "postal_code_source_id", &R::PostalCodeSourceID),
                           binding::Field("ProvinceDestinationID", "province_destination_id", &R::ProvinceDestinationID),
                           binding::Field("CityDestinationID", "city_destination_id", &R::CityDestinationID),
                           binding::Field("DistrictDestinationID", "district_destination_id", &R::DistrictDestinationID),
                           binding::Field("SubdistrictDestinationID", "subdistrict_destination_id",
                                          &R::SubdistrictDestinationID),
                           binding::Field("PostalCodeDestinationID", "postal_code_destination_id",
                                          &R::PostalCodeDestinationID),
                           binding::Field("PackageTypeID", "package_type_id", &R::PackageTypeID),
                           binding::Field("ModaID", "moda_id", &R::ModaID),
                           binding::Field("MerchantID", "merchant_id", &R::MerchantID));
  }
};

// One component value of a tariff as a create or update sends it.
struct BasicPricingComponentRequest {
  std::string CostComponentID;
  // Has no rule, so an element may omit it: {"cost_component_id": "c2"} binds with an empty Value.
  // Because the member is a string, a JSON number such as 5 is refused as the wrong type instead
  // of being converted.
  std::string Value;
  static constexpr auto kName = "BasicPricingComponentRequest";
  static auto Fields() {
    using R = BasicPricingComponentRequest;
    // The rule runs for each element of the list and a failure names the index: a second element
    // without cost_component_id is reported as Components[1].CostComponentID. A null element fails
    // in the same way, because it leaves the ID empty.
    return binding::Fields(binding::Field("CostComponentID", "cost_component_id", &R::CostComponentID, "required"),
                           binding::Field("Value", "value", &R::Value));
  }
};

// The body of a create and of an update. `Components` must be present and not
// null (an absent optional fails `required`); an empty list passes.
struct CreateBasicPricingRequest {
  // A plain string cannot tell a missing key from an empty value, so `required` treats both as
  // absent. The same holds for the other string members of this record.
  std::string ProvinceSourceID;
  std::string CitySourceID;
  std::string DistrictSourceID;
  std::string SubdistrictSourceID;
  std::string PostalCodeSourceID;
  std::string ProvinceDestinationID;
  std::string CityDestinationID;
  std::string DistrictDestinationID;
  std::string SubdistrictDestinationID;
  std::string PostalCodeDestinationID;
  std::string PackageTypeID;
  std::string ModaID;
  std::string LeadTime;
  // The 0 is what a missing key leaves behind, and `required` refuses it. An explicit
  // minimum_weight of 0 therefore fails just as an absent one does, while 1.5 passes.
  float MinimumWeight = 0;
  // The optional is what lets the rule tell a missing list from an empty one; a bare vector would
  // hold the same value in both cases.
  std::optional<std::vector<BasicPricingComponentRequest>> Components;
  static constexpr auto kName = "CreateBasicPricingRequest";
  static auto Fields() {
    using R = CreateBasicPricingRequest;
    // The order of these entries is the order of the lines in a failure message: an empty body
    // yields fifteen lines, from ProvinceSourceID to Components, so moving an entry changes the
    // text a client receives.
    return binding::Fields(
        binding::Field("ProvinceSourceID", "province_source_id", &R::ProvinceSourceID, "required"),
        binding::Field("CitySourceID", "city_source_id", &R::CitySourceID, "required"),
        binding::Field("DistrictSourceID", "district_source_id", &R::DistrictSourceID, "required"),
        binding::Field("SubdistrictSourceID", "subdistrict_source_id", &R::SubdistrictSourceID, "required"),
        binding::Field("PostalCodeSourceID", "postal_code_source_id", &R::PostalCodeSourceID, "required"),
        binding::Field("ProvinceDestinationID", "province_destination_id", &R::ProvinceDestinationID, "required"),
        binding::Field("CityDestinationID", "city_destination_id", &R::CityDestinationID, "required"),
        binding::Field("DistrictDestinationID", "district_destination_id", &R::DistrictDestinationID, "required"),
        binding::Field("SubdistrictDestinationID", "subdistrict_destination_id", &R::SubdistrictDestinationID,
                       "required"),
        binding::Field("PostalCodeDestinationID", "postal_code_destination_id", &R::PostalCodeDestinationID,
                       "required"),
        binding::Field("PackageTypeID", "package_type_id", &R::PackageTypeID, "required"),
        binding::Field("ModaID", "moda_id", &R::ModaID, "required"),
        binding::Field("LeadTime", "lead_time", &R::LeadTime, "required"),
        binding::Field("MinimumWeight", "minimum_weight", &R::MinimumWeight, "required"),
        binding::Field("Components", "components", &R::Components, "required"));
  }
};

// The ID is checked for presence but not for length: "x" passes here, whereas
// MatchCostComponentRequest asks for 26 characters.
struct BasicPricingMatchRequest {
  std::string ID;
  static constexpr auto kName = "BasicPricingMatchRequest";
  static auto Fields() { return binding::Fields(binding::Field("ID", "id", &BasicPricingMatchRequest::ID, "required")); }
};

// Unlike the element a client sends, this one has an ID of its own, and its other two members may
// be absent.
struct BasicPricingComponentResponse {
  std::string ID;
  std::optional<std::string> CostComponentID;
  std::optional<std::string> Value;
  static constexpr auto kName = "BasicPricingComponentResponse";
  static auto Fields() {
    using R = BasicPricingComponentResponse;
    return binding::Fields(binding::Field("ID", "id", &R::ID),
                           binding::Field("CostComponentID", "cost_component_id", &R::CostComponentID),
                           binding::Field("Value", "value", &R::Value));
  }
};

// The reply of every read and write of a tariff except delete: the tariff's
// columns without the audit ones, and its components (never null).
struct CreateBasicPricingResponse {
  std::string ID;
  // Optional although a create requires the value, so a reply can express a missing column without
  // passing it off as an empty string.
  std::optional<std::string> ProvinceSourceID;
  std::optional<std::string> CitySourceID;
  std::optional<std::string> DistrictSourceID;
  std::optional<std::string> SubdistrictSourceID;
  std::optional<std::string> PostalCodeSourceID;
  std::optional<std::string> ProvinceDestinationID;
  std::optional<std::string> CityDestinationID;
  std::optional<std::string> DistrictDestinationID;
  std::optional<std::string> SubdistrictDestinationID;
  std::optional<std::string> PostalCodeDestinationID;
  std::optional<std::string> PackageTypeID;
  std::optional<std::string> ModaID;
  std::optional<std::string> LeadTime;
  std::optional<float> MinimumWeight;
  // Found in the reply and the filter but not in the create body, so a client cannot set it
  // through that record.
  std::optional<std::string> MerchantID;
  std::vector<BasicPricingComponentResponse> Components;
  static constexpr auto kName = "CreateBasicPricingResponse";
  static auto Fields() {
    using R = CreateBasicPricingResponse;
    // Apart from id and merchant_id, the keys are those of the create body; renaming a key in one
    // list means renaming it in the other to keep them matching.
    return binding::Fields(binding::Field("ID", "id", &R::ID),
                           binding::Field("ProvinceSourceID", "province_source_id", &R::ProvinceSourceID),
                           binding::Field("CitySourceID", "city_source_id", &R::CitySourceID),
                           binding::Field("DistrictSourceID", "district_source_id", &R::DistrictSourceID),
                           binding::Field("SubdistrictSourceID", "subdistrict_source_id", &R::SubdistrictSourceID),
                           binding::Field("PostalCodeSourceID", "postal_code_source_id", &R::PostalCodeSourceID),
                           binding::Field("ProvinceDestinationID", "province_destination_id", &R::ProvinceDestinationID),
                           binding::Field("CityDestinationID", "city_destination_id", &R::CityDestinationID),
                           binding::Field("DistrictDestinationID", "district_destination_id", &R::DistrictDestinationID),
                           binding::Field("SubdistrictDestinationID", "subdistrict_destination_id",
                                          &R::SubdistrictDestinationID),
                           binding::Field("PostalCodeDestinationID", "postal_code_destination_id",
                                          &R::PostalCodeDestinationID),
                           binding::Field("PackageTypeID", "package_type_id", &R::PackageTypeID),
                           binding::Field("ModaID", "moda_id", &R::ModaID),
                           binding::Field("LeadTime", "lead_time", &R::LeadTime),
                           binding::Field("MinimumWeight", "minimum_weight", &R::MinimumWeight),
                           binding::Field("MerchantID", "merchant_id", &R::MerchantID),
                           binding::Field("Components", "components", &R::Components));
  }
};

}  // namespace dto
