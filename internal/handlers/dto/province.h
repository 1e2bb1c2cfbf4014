/*
 * Maps province members to JSON keys and rules in Fields(), from which the templates of record.h
 * can derive the filter list, the copy from a row and the JSON reply.
 */
#pragma once
// Request and reply records of the province resource.
#include <optional>
#include <string>

#include "pkg/binding/field.h"

namespace dto {

// An empty text counts as no filter in Filters(), so this record cannot ask for provinces whose
// name is empty.
struct ProvinceFilterAllRequest {
  std::optional<std::string> ID;
  std::optional<std::string> Name;
  std::optional<std::string> MerchantID;
  static constexpr auto kName = "ProvinceFilterAllRequest";
  static auto Fields() {
    return binding::Fields(binding::Field("ID", "id", &ProvinceFilterAllRequest::ID),
                           binding::Field("Name", "name", &ProvinceFilterAllRequest::Name),
                           binding::Field("MerchantID", "merchant_id", &ProvinceFilterAllRequest::MerchantID));
  }
};

struct CreateProvinceRequest {
  std::string Name;
  static constexpr auto kName = "CreateProvinceRequest";
  static auto Fields() { return binding::Fields(binding::Field("Name", "name", &CreateProvinceRequest::Name, "required,min=2")); }
};

struct UpdateProvinceRequest {
  std::string Name;
  static constexpr auto kName = "UpdateProvinceRequest";
  static auto Fields() { return binding::Fields(binding::Field("Name", "name", &UpdateProvinceRequest::Name, "required,min=2")); }
};

// FromRow fills these by key from the row's columns; a NULL name leaves Name absent, which ToJSON
// writes as null rather than dropping the key.
struct CreateProvinceResponse {
  std::string ID;
  std::optional<std::string> Name;
  std::optional<std::string> MerchantID;
  static constexpr auto kName = "CreateProvinceResponse";
  static auto Fields() {
    return binding::Fields(binding::Field("ID", "id", &CreateProvinceResponse::ID),
                           binding::Field("Name", "name", &CreateProvinceResponse::Name),
                           binding::Field("MerchantID", "merchant_id", &CreateProvinceResponse::MerchantID));
  }
};

}  // namespace dto
