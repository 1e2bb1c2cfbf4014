#pragma once
// Districts: the third level of the delivery-area hierarchy, each in a city.
#include <memory>

#include "internal/domain/district.h"
#include "internal/usecases/resource.h"

namespace usecases {

struct DistrictRules {
  using Row = domain::District;
  static std::string_view AllOrder() { return "name ASC"; }
  static const ListingConfig& Listing();
  // Its parents, each within the reach of the row's merchant.
  static References ReferencesOf(const Row& row);
};

class DistrictUsecaseInterface : public ResourceUsecaseInterface<domain::District> {};

class DistrictUsecase : public ResourceUsecase<DistrictRules, DistrictUsecaseInterface> {
 public:
  using ResourceUsecase::ResourceUsecase;
};

std::unique_ptr<DistrictUsecaseInterface> NewDistrictUsecase(helpers::HelperPtr helper, domain::User auth_user);

}  // namespace usecases
