/*
 * Carries a postal code and the ids of its province, city, district and subdistrict through
 * filtering, creating, updating and replying. The structs hold no logic; Fields() ties each member
 * to its JSON key and rules, and the templates of record.h read such ties to collect filters, copy
 * row columns into a reply and write it as JSON.
 */
#pragma once
// Request and reply records of the postal code resource.
#include <optional>
#include <string>

#include "pkg/binding/field.h"

namespace dto {

// Set members become one list of exact matches in declaration order: city_id "C1" and postal_code
// "40111" come out of Filters() with postal_code first. Unset and empty members add nothing.
struct PostalCodeFilterAllRequest {
  std::optional<std::string> ID;
  std::optional<std::string> PostalCode;
  std::optional<std::string> ProvinceID;
  std::optional<std::string> CityID;
  std::optional<std::string> DistrictID;
  std::optional<std::string> SubdistrictID;
  std::optional<std::string> MerchantID;
  static constexpr auto kName = "PostalCodeFilterAllRequest";
  static auto Fields() {
    return binding::Fields(
        binding::Field("ID", "id", &PostalCodeFilterAllRequest::ID),
        binding::Field("PostalCode", "postal_code", &PostalCodeFilterAllRequest::PostalCode),
        binding::Field("ProvinceID", "province_id", &PostalCodeFilterAllRequest::ProvinceID),
        binding::Field("CityID", "city_id", &PostalCodeFilterAllRequest::CityID),
        binding::Field("DistrictID", "district_id", &PostalCodeFilterAllRequest::DistrictID),
        binding::Field("SubdistrictID", "subdistrict_id", &PostalCodeFilterAllRequest::SubdistrictID),
        binding::Field("MerchantID", "merchant_id", &PostalCodeFilterAllRequest::MerchantID));
  }
};

// The parent ids carry the required rule like the postal code itself, and nothing here derives a
// province or city from the subdistrict. The merchant has no entry, so a body cannot set it
// through this record.
struct CreatePostalCodeRequest {
  std::string PostalCode;
  std::string ProvinceID;
  std::string CityID;
  std::string DistrictID;
  std::string SubdistrictID;
  static constexpr auto kName = "CreatePostalCodeRequest";
  static auto Fields() {
    return binding::Fields(
        binding::Field("PostalCode", "postal_code", &CreatePostalCodeRequest::PostalCode, "required"),
        binding::Field("ProvinceID", "province_id", &CreatePostalCodeRequest::ProvinceID, "required"),
        binding::Field("CityID", "city_id", &CreatePostalCodeRequest::CityID, "required"),
        binding::Field("DistrictID", "district_id", &CreatePostalCodeRequest::DistrictID, "required"),
        binding::Field("SubdistrictID", "subdistrict_id", &CreatePostalCodeRequest::SubdistrictID, "required"));
  }
};

// Holds the same fields and rules as the create record, so an update names the postal code and its
// parent ids, not just the changed one.
struct UpdatePostalCodeRequest {
  std::string PostalCode;
  std::string ProvinceID;
  std::string CityID;
  std::string DistrictID;
  std::string SubdistrictID;
  static constexpr auto kName = "UpdatePostalCodeRequest";
  static auto Fields() {
    return binding::Fields(
        binding::Field("PostalCode", "postal_code", &UpdatePostalCodeRequest::PostalCode, "required"),
        binding::Field("ProvinceID", "province_id", &UpdatePostalCodeRequest::ProvinceID, "required"),
        binding::Field("CityID", "city_id", &UpdatePostalCodeRequest::CityID, "required"),
        binding::Field("DistrictID", "district_id", &UpdatePostalCodeRequest::DistrictID, "required"),
        binding::Field("SubdistrictID", "subdistrict_id", &UpdatePostalCodeRequest::SubdistrictID, "required"));
  }
};

struct CreatePostalCodeResponse {
  // Plain text, so it comes out as empty text when no column fills it; the optional members below
  // come out as null.
  std::string ID;
  std::optional<std::string> PostalCode;
  std::optional<std::string> ProvinceID;
  std::optional<std::string> CityID;
  std::optional<std::string> DistrictID;
  std::optional<std::string> SubdistrictID;
  std::optional<std::string> MerchantID;
  static constexpr auto kName = "CreatePostalCodeResponse";
  static auto Fields() {
    // FromRow compares these keys with the row's column names, so a key that matches no column
    // leaves its member unfilled without an error.
    return binding::Fields(binding::Field("ID", "id", &CreatePostalCodeResponse::ID),
                           binding::Field("PostalCode", "postal_code", &CreatePostalCodeResponse::PostalCode),
                           binding::Field("ProvinceID", "province_id", &CreatePostalCodeResponse::ProvinceID),
                           binding::Field("CityID", "city_id", &CreatePostalCodeResponse::CityID),
                           binding::Field("DistrictID", "district_id", &CreatePostalCodeResponse::DistrictID),
                           binding::Field("SubdistrictID", "subdistrict_id", &CreatePostalCodeResponse::SubdistrictID),
                           binding::Field("MerchantID", "merchant_id", &CreatePostalCodeResponse::MerchantID));
  }
};

}  // namespace dto
