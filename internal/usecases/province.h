/*
 * Binds the province row type to the shared ResourceUsecase, which provides every operation;
 * callers get the use case through the factory as an interface pointer.
 */
#pragma once
// Provinces: the top level of the delivery-area hierarchy.
#include <memory>

#include "internal/domain/province.h"
#include "internal/usecases/resource.h"

namespace usecases {

// Without a BeforeDelete here, a delete runs directly on the pool, not in a transaction.
struct ProvinceRules {
  using Row = domain::Province;
  static std::string_view AllOrder() { return "name ASC"; }
  static const ListingConfig& Listing();
};

class ProvinceUsecaseInterface : public ResourceUsecaseInterface<domain::Province> {};

class ProvinceUsecase : public ResourceUsecase<ProvinceRules, ProvinceUsecaseInterface> {
 public:
  using ResourceUsecase::ResourceUsecase;
};

std::unique_ptr<ProvinceUsecaseInterface> NewProvinceUsecase(helpers::HelperPtr helper, domain::User auth_user);

}  // namespace usecases
