#pragma once
// Subdistricts: the fourth level of the delivery-area hierarchy, each in a district.
#include <memory>

#include "internal/domain/subdistrict.h"
#include "internal/usecases/resource.h"

namespace usecases {

struct SubdistrictRules {
  using Row = domain::Subdistrict;
  static std::string_view AllOrder() { return "name ASC"; }
  static const ListingConfig& Listing();
  // Its parents, each within the reach of the row's merchant.
  static References ReferencesOf(const Row& row);
};

class SubdistrictUsecaseInterface : public ResourceUsecaseInterface<domain::Subdistrict> {};

class SubdistrictUsecase : public ResourceUsecase<SubdistrictRules, SubdistrictUsecaseInterface> {
 public:
  using ResourceUsecase::ResourceUsecase;
};

std::unique_ptr<SubdistrictUsecaseInterface> NewSubdistrictUsecase(helpers::HelperPtr helper, domain::User auth_user);

}  // namespace usecases
