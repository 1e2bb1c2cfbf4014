/*
 * Carries a subdistrict with the ids of its province, city and district. Members become JSON
 * fields through Fields(), whose entries the templates of record.h walk to collect filters, fill a
 * reply from a row and write it out. Create and update requests keep plain text members under
 * rules, while the filter members are optional so that an absent one can be left out.
 */
#pragma once
// Request and reply records of the subdistrict resource.
#include <optional>
#include <string>

#include "pkg/binding/field.h"

namespace dto {

// Filters() lists the set, non-empty members as exact matches: province_id "P1" with an empty
// city_id yields province_id alone.
struct SubdistrictFilterAllRequest {
  std::optional<std::string> ID;
  std::optional<std::string> Name;
  std::optional<std::string> ProvinceID;
  std::optional<std::string> CityID;
  std::optional<std::string> DistrictID;
  std::optional<std::string> MerchantID;
  static constexpr auto kName = "SubdistrictFilterAllRequest";
  static auto Fields() {
    return binding::Fields(binding::Field("ID", "id", &SubdistrictFilterAllRequest::ID),
                           binding::Field("Name", "name", &SubdistrictFilterAllRequest::Name),
                           binding::Field("ProvinceID", "province_id", &SubdistrictFilterAllRequest::ProvinceID),
                           binding::Field("CityID", "city_id", &SubdistrictFilterAllRequest::CityID),
                           binding::Field("DistrictID", "district_id", &SubdistrictFilterAllRequest::DistrictID),
                           binding::Field("MerchantID", "merchant_id", &SubdistrictFilterAllRequest::MerchantID));
  }
};

// The parent ids are required next to the name. Each rule looks at its own field, so whether the
// district belongs to the given city is not decided here.
struct CreateSubdistrictRequest {
  std::string Name;
  std::string ProvinceID;
  std::string CityID;
  std::string DistrictID;
  static constexpr auto kName = "CreateSubdistrictRequest";
  static auto Fields() {
    return binding::Fields(
        binding::Field("Name", "name", &CreateSubdistrictRequest::Name, "required,min=2"),
        binding::Field("ProvinceID", "province_id", &CreateSubdistrictRequest::ProvinceID, "required"),
        binding::Field("CityID", "city_id", &CreateSubdistrictRequest::CityID, "required"),
        binding::Field("DistrictID", "district_id", &CreateSubdistrictRequest::DistrictID, "required"));
  }
};

// Same fields and rules as on create: moving a subdistrict to another district means sending the
// name and the other parent ids again.
struct UpdateSubdistrictRequest {
  std::string Name;
  std::string ProvinceID;
  std::string CityID;
  std::string DistrictID;
  static constexpr auto kName = "UpdateSubdistrictRequest";
  static auto Fields() {
    return binding::Fields(
        binding::Field("Name", "name", &UpdateSubdistrictRequest::Name, "required,min=2"),
        binding::Field("ProvinceID", "province_id", &UpdateSubdistrictRequest::ProvinceID, "required"),
        binding::Field("CityID", "city_id", &UpdateSubdistrictRequest::CityID, "required"),
        binding::Field("DistrictID", "district_id", &UpdateSubdistrictRequest::DistrictID, "required"));
  }
};

struct CreateSubdistrictResponse {
  // The one member here that is not optional: without a matching column it is written as empty
  // text, not null.
  std::string ID;
  std::optional<std::string> Name;
  std::optional<std::string> ProvinceID;
  std::optional<std::string> CityID;
  std::optional<std::string> DistrictID;
  std::optional<std::string> MerchantID;
  static constexpr auto kName = "CreateSubdistrictResponse";
  static auto Fields() {
    // Keys and column names have to stay in step, because FromRow skips a field whose key names no
    // column and reports nothing.
    return binding::Fields(binding::Field("ID", "id", &CreateSubdistrictResponse::ID),
                           binding::Field("Name", "name", &CreateSubdistrictResponse::Name),
                           binding::Field("ProvinceID", "province_id", &CreateSubdistrictResponse::ProvinceID),
                           binding::Field("CityID", "city_id", &CreateSubdistrictResponse::CityID),
                           binding::Field("DistrictID", "district_id", &CreateSubdistrictResponse::DistrictID),
                           binding::Field("MerchantID", "merchant_id", &CreateSubdistrictResponse::MerchantID));
  }
};

}  // namespace dto
