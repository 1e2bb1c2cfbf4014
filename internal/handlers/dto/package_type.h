/*
 * Holds field descriptions rather than logic: Fields() ties each member to a JSON key, and the
 * templates of record.h use such ties to pick filters, copy columns into a reply and write it out.
 */
#pragma once
// Request and reply records of the package type resource.
#include <optional>
#include <string>

#include "pkg/binding/field.h"

namespace dto {

// Optional members can tell an absent filter from a given one, yet Filters() passes over both an
// unset member and an empty text.
struct PackageTypeFilterAllRequest {
  std::optional<std::string> ID;
  std::optional<std::string> Name;
  std::optional<std::string> MerchantID;
  static constexpr auto kName = "PackageTypeFilterAllRequest";
  static auto Fields() {
    return binding::Fields(binding::Field("ID", "id", &PackageTypeFilterAllRequest::ID),
                           binding::Field("Name", "name", &PackageTypeFilterAllRequest::Name),
                           binding::Field("MerchantID", "merchant_id", &PackageTypeFilterAllRequest::MerchantID));
  }
};

struct CreatePackageTypeRequest {
  std::string Name;
  static constexpr auto kName = "CreatePackageTypeRequest";
  static auto Fields() {
    return binding::Fields(binding::Field("Name", "name", &CreatePackageTypeRequest::Name, "required,min=2"));
  }
};

struct UpdatePackageTypeRequest {
  std::string Name;
  static constexpr auto kName = "UpdatePackageTypeRequest";
  static auto Fields() {
    return binding::Fields(binding::Field("Name", "name", &UpdatePackageTypeRequest::Name, "required,min=2"));
  }
};

struct CreatePackageTypeResponse {
  std::string ID;
  std::optional<std::string> Name;
  std::optional<std::string> MerchantID;
  static constexpr auto kName = "CreatePackageTypeResponse";
  static auto Fields() {
    // FromRow looks for columns with these names, so changing "name" here alone would leave Name
    // absent, and the reply would show null.
    return binding::Fields(binding::Field("ID", "id", &CreatePackageTypeResponse::ID),
                           binding::Field("Name", "name", &CreatePackageTypeResponse::Name),
                           binding::Field("MerchantID", "merchant_id", &CreatePackageTypeResponse::MerchantID));
  }
};

}  // namespace dto
