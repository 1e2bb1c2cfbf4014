/*
 * Describes a district as it is filtered, created, updated and replied. A district names both its
 * province and its city, and the bodies require the two IDs separately. In each record Fields()
 * ties a member to its JSON key, so a member added without an entry there would be neither read
 * from a request nor written to a reply by way of that list.
 */
#pragma once
// Request and reply records of the district resource.
#include <optional>
#include <string>

#include "pkg/binding/field.h"

namespace dto {

// Province and city are independent criteria, and either can be given without the other, since no
// member has a rule.
struct DistrictFilterAllRequest {
  std::optional<std::string> ID;
  std::optional<std::string> Name;
  std::optional<std::string> ProvinceID;
  std::optional<std::string> CityID;
  std::optional<std::string> MerchantID;
  static constexpr auto kName = "DistrictFilterAllRequest";
  static auto Fields() {
    return binding::Fields(binding::Field("ID", "id", &DistrictFilterAllRequest::ID),
                           binding::Field("Name", "name", &DistrictFilterAllRequest::Name),
                           binding::Field("ProvinceID", "province_id", &DistrictFilterAllRequest::ProvinceID),
                           binding::Field("CityID", "city_id", &DistrictFilterAllRequest::CityID),
                           binding::Field("MerchantID", "merchant_id", &DistrictFilterAllRequest::MerchantID));
  }
};

// Takes no merchant_id, which exists only in the filter and the reply.
struct CreateDistrictRequest {
  std::string Name;
  std::string ProvinceID;
  std::string CityID;
  static constexpr auto kName = "CreateDistrictRequest";
  static auto Fields() {
    // The rules look at one member at a time, so a city ID that belongs to a different province
    // than province_id still passes them.
    return binding::Fields(binding::Field("Name", "name", &CreateDistrictRequest::Name, "required,min=2"),
                           binding::Field("ProvinceID", "province_id", &CreateDistrictRequest::ProvinceID, "required"),
                           binding::Field("CityID", "city_id", &CreateDistrictRequest::CityID, "required"));
  }
};

// Repeats the create record under its own kName, so a failed rule names UpdateDistrictRequest. All
// three members are required, which rules out a partial update through this body.
struct UpdateDistrictRequest {
  std::string Name;
  std::string ProvinceID;
  std::string CityID;
  static constexpr auto kName = "UpdateDistrictRequest";
  static auto Fields() {
    return binding::Fields(binding::Field("Name", "name", &UpdateDistrictRequest::Name, "required,min=2"),
                           binding::Field("ProvinceID", "province_id", &UpdateDistrictRequest::ProvinceID, "required"),
                           binding::Field("CityID", "city_id", &UpdateDistrictRequest::CityID, "required"));
  }
};

// Only ID is always a string; the remaining members can be empty optionals, for instance for a
// district without a city.
struct CreateDistrictResponse {
  std::string ID;
  std::optional<std::string> Name;
  std::optional<std::string> ProvinceID;
  std::optional<std::string> CityID;
  std::optional<std::string> MerchantID;
  static constexpr auto kName = "CreateDistrictResponse";
  static auto Fields() {
    return binding::Fields(binding::Field("ID", "id", &CreateDistrictResponse::ID),
                           binding::Field("Name", "name", &CreateDistrictResponse::Name),
                           binding::Field("ProvinceID", "province_id", &CreateDistrictResponse::ProvinceID),
                           binding::Field("CityID", "city_id", &CreateDistrictResponse::CityID),
                           binding::Field("MerchantID", "merchant_id", &CreateDistrictResponse::MerchantID));
  }
};

}  // namespace dto
