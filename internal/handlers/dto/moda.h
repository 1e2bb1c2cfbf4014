/*
 * Each struct couples its members to JSON keys and rules through Fields(), in the form that the
 * templates of record.h walk to build filters, fill replies from rows and write JSON.
 */
#pragma once
// Request and reply records of the transport mode resource.
#include <optional>
#include <string>

#include "pkg/binding/field.h"

namespace dto {

// Members that are unset or empty text add nothing in Filters(): a name of "Air" with an empty
// merchant_id filters on name alone.
struct ModaFilterAllRequest {
  std::optional<std::string> ID;
  std::optional<std::string> Name;
  std::optional<std::string> MerchantID;
  static constexpr auto kName = "ModaFilterAllRequest";
  static auto Fields() {
    return binding::Fields(binding::Field("ID", "id", &ModaFilterAllRequest::ID),
                           binding::Field("Name", "name", &ModaFilterAllRequest::Name),
                           binding::Field("MerchantID", "merchant_id", &ModaFilterAllRequest::MerchantID));
  }
};

struct CreateModaRequest {
  std::string Name;
  static constexpr auto kName = "CreateModaRequest";
  static auto Fields() {
    return binding::Fields(binding::Field("Name", "name", &CreateModaRequest::Name, "required,min=2"));
  }
};

struct UpdateModaRequest {
  std::string Name;
  static constexpr auto kName = "UpdateModaRequest";
  static auto Fields() {
    return binding::Fields(binding::Field("Name", "name", &UpdateModaRequest::Name, "required,min=2"));
  }
};

struct CreateModaResponse {
  // ID is not optional, so ToJSON writes an unfilled one as empty text, where an unfilled Name or
  // MerchantID becomes null.
  std::string ID;
  std::optional<std::string> Name;
  std::optional<std::string> MerchantID;
  static constexpr auto kName = "CreateModaResponse";
  static auto Fields() {
    return binding::Fields(binding::Field("ID", "id", &CreateModaResponse::ID),
                           binding::Field("Name", "name", &CreateModaResponse::Name),
                           binding::Field("MerchantID", "merchant_id", &CreateModaResponse::MerchantID));
  }
};

}  // namespace dto
