/*
 * Supplies the province listing's merchant join and its columns, and builds the use case; the LEFT
 * JOIN keeps provinces without a merchant in the listing, with an empty merchant_id.
 */
#include "internal/usecases/province.h"

namespace usecases {

const ListingConfig& ProvinceRules::Listing() {
  static const ListingConfig listing{
      {"LEFT JOIN merchant ON province.merchant_id=merchant.id"},
      {{"province.name", "name", nullptr}, {"merchant.id", "merchant_id", nullptr}, {"province.id", "id", nullptr}},
      ListingTotal::kKept,
  };
  return listing;
}

std::unique_ptr<ProvinceUsecaseInterface> NewProvinceUsecase(helpers::HelperPtr helper, domain::User auth_user) {
  return std::make_unique<ProvinceUsecase>(std::move(helper), std::move(auth_user));
}

}  // namespace usecases
