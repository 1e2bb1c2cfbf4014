/*
 * Binds the package type row to the shared ResourceUsecase, which provides every operation;
 * callers get the use case through the factory as an interface pointer.
 */
#pragma once
// Package types: a flat catalogue that tariffs refer to.
#include <memory>

#include "internal/domain/package_type.h"
#include "internal/usecases/resource.h"

namespace usecases {

// Declares none of the optional rules, so a merchant user's lists include the shared rows.
struct PackageTypeRules {
  using Row = domain::PackageType;
  static std::string_view AllOrder() { return "name ASC"; }
  static const ListingConfig& Listing();
};

class PackageTypeUsecaseInterface : public ResourceUsecaseInterface<domain::PackageType> {};

class PackageTypeUsecase : public ResourceUsecase<PackageTypeRules, PackageTypeUsecaseInterface> {
 public:
  using ResourceUsecase::ResourceUsecase;
};

std::unique_ptr<PackageTypeUsecaseInterface> NewPackageTypeUsecase(helpers::HelperPtr helper, domain::User auth_user);

}  // namespace usecases
