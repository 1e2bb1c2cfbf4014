#pragma once
// Postal codes: the lowest level of the delivery-area hierarchy, each in a subdistrict.
#include <memory>

#include "internal/domain/postal_code.h"
#include "internal/usecases/resource.h"

namespace usecases {

struct PostalCodeRules {
  using Row = domain::PostalCode;
  static std::string_view AllOrder() { return "postal_code ASC"; }
  static const ListingConfig& Listing();
  // Its parents, each within the reach of the row's merchant.
  static References ReferencesOf(const Row& row);
};

class PostalCodeUsecaseInterface : public ResourceUsecaseInterface<domain::PostalCode> {};

class PostalCodeUsecase : public ResourceUsecase<PostalCodeRules, PostalCodeUsecaseInterface> {
 public:
  using ResourceUsecase::ResourceUsecase;
};

std::unique_ptr<PostalCodeUsecaseInterface> NewPostalCodeUsecase(helpers::HelperPtr helper, domain::User auth_user);

}  // namespace usecases
