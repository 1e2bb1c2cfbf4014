/*
 * Supplies the package type listing's merchant join and its columns, and builds the use case; the
 * LEFT JOIN keeps package types without a merchant in the listing, with an empty merchant_id.
 */
#include "internal/usecases/package_type.h"

namespace usecases {

const ListingConfig& PackageTypeRules::Listing() {
  static const ListingConfig listing{
      {"LEFT JOIN merchant ON package_type.merchant_id=merchant.id"},
      {{"package_type.name", "name", nullptr},
       {"merchant.id", "merchant_id", nullptr},
       {"package_type.id", "id", nullptr}},
      ListingTotal::kKept,
  };
  return listing;
}

std::unique_ptr<PackageTypeUsecaseInterface> NewPackageTypeUsecase(helpers::HelperPtr helper, domain::User auth_user) {
  return std::make_unique<PackageTypeUsecase>(std::move(helper), std::move(auth_user));
}

}  // namespace usecases
