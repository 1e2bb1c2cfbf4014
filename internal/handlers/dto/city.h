/*
 * Gives binding the shape of a city filter, a create body, an update body and a city reply. The
 * two bodies have the same members and rules but are separate types, each with its own kName. They
 * use plain strings with `required`, whereas the filter and the reply use optionals for values
 * that may be absent.
 */
#pragma once
// Request and reply records of the city resource.
#include <optional>
#include <string>

#include "pkg/binding/field.h"

namespace dto {

// No member has a rule, so an empty filter binds and leaves each one unset.
struct CityFilterAllRequest {
  std::optional<std::string> ID;
  std::optional<std::string> Name;
  std::optional<std::string> ProvinceID;
  std::optional<std::string> MerchantID;
  std::optional<std::string> Port;
  static constexpr auto kName = "CityFilterAllRequest";
  static auto Fields() {
    return binding::Fields(binding::Field("ID", "id", &CityFilterAllRequest::ID),
                           binding::Field("Name", "name", &CityFilterAllRequest::Name),
                           binding::Field("ProvinceID", "province_id", &CityFilterAllRequest::ProvinceID),
                           binding::Field("MerchantID", "merchant_id", &CityFilterAllRequest::MerchantID),
                           binding::Field("Port", "port", &CityFilterAllRequest::Port));
  }
};

// The body has no merchant_id, although the filter and the reply do.
struct CreateCityRequest {
  std::string Name;
  std::string ProvinceID;
  std::string Port;
  static constexpr auto kName = "CreateCityRequest";
  static auto Fields() {
    // A one-letter name such as "A" fails min=2. The province ID is checked only for presence;
    // whether such a province exists is not tested by these rules.
    return binding::Fields(binding::Field("Name", "name", &CreateCityRequest::Name, "required,min=2"),
                           binding::Field("ProvinceID", "province_id", &CreateCityRequest::ProvinceID, "required"),
                           binding::Field("Port", "port", &CreateCityRequest::Port, "required"));
  }
};

// An update sends the whole record: leaving out port fails the rule and does not mean "keep the
// stored value".
struct UpdateCityRequest {
  std::string Name;
  std::string ProvinceID;
  std::string Port;
  static constexpr auto kName = "UpdateCityRequest";
  static auto Fields() {
    return binding::Fields(binding::Field("Name", "name", &UpdateCityRequest::Name, "required,min=2"),
                           binding::Field("ProvinceID", "province_id", &UpdateCityRequest::ProvinceID, "required"),
                           binding::Field("Port", "port", &UpdateCityRequest::Port, "required"));
  }
};

struct CreateCityResponse {
  std::string ID;
  // Optional here though required in the bodies, so a reply can show that a value is missing.
  std::optional<std::string> Name;
  std::optional<std::string> ProvinceID;
  std::optional<std::string> MerchantID;
  std::optional<std::string> Port;
  static constexpr auto kName = "CreateCityResponse";
  static auto Fields() {
    return binding::Fields(binding::Field("ID", "id", &CreateCityResponse::ID),
                           binding::Field("Name", "name", &CreateCityResponse::Name),
                           binding::Field("ProvinceID", "province_id", &CreateCityResponse::ProvinceID),
                           binding::Field("MerchantID", "merchant_id", &CreateCityResponse::MerchantID),
                           binding::Field("Port", "port", &CreateCityResponse::Port));
  }
};

}  // namespace dto
