/*
 * Sets up the generic resource use case for moda rows, with their listing and a factory that binds
 * it to one caller.
 */
#include "internal/usecases/moda.h"

namespace usecases {

const ListingConfig& ModaRules::Listing() {
  // The left join keeps rows whose merchant_id is null.
  static const ListingConfig listing{
      {"LEFT JOIN merchant ON moda.merchant_id=merchant.id"},
      {{"moda.name", "name", nullptr}, {"merchant.id", "merchant_id", nullptr}, {"moda.id", "id", nullptr}},
      ListingTotal::kKept,
  };
  return listing;
}

std::unique_ptr<ModaUsecaseInterface> NewModaUsecase(helpers::HelperPtr helper, domain::User auth_user) {
  return std::make_unique<ModaUsecase>(std::move(helper), std::move(auth_user));
}

}  // namespace usecases
