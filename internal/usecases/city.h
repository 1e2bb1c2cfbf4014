#pragma once
// Cities: the second level of the delivery-area hierarchy, each in a province.
#include <memory>

#include "internal/domain/city.h"
#include "internal/usecases/resource.h"

namespace usecases {

struct CityRules {
  using Row = domain::City;
  static std::string_view AllOrder() { return "name ASC"; }
  static const ListingConfig& Listing();
  // Its parents, each within the reach of the row's merchant.
  static References ReferencesOf(const Row& row);
};

class CityUsecaseInterface : public ResourceUsecaseInterface<domain::City> {};

class CityUsecase : public ResourceUsecase<CityRules, CityUsecaseInterface> {
 public:
  using ResourceUsecase::ResourceUsecase;
};

std::unique_ptr<CityUsecaseInterface> NewCityUsecase(helpers::HelperPtr helper, domain::User auth_user);

}  // namespace usecases
