/*
 * Supplies the joins, column names and province reference with which the shared resource use case
 * handles cities; the operations themselves come from that base.
 */
#include "internal/usecases/city.h"

namespace usecases {

const ListingConfig& CityRules::Listing() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const ListingConfig listing{
      // The inner join leaves out a city whose province row is missing.
      {"INNER JOIN province ON city.province_id=province.id", "LEFT JOIN merchant ON city.merchant_id=merchant.id"},
      {{"city.name", "name", nullptr},
       {"province.name", "province_name", nullptr},
       {"city.province_id", "province_id", nullptr},
       {"merchant.id", "merchant_id", nullptr},
       {"city.id", "id", nullptr}},
  };
  return listing;
}

References CityRules::ReferencesOf(const Row& row) {
  return {{"province", "province", row.province_id}};
}

std::unique_ptr<CityUsecaseInterface> NewCityUsecase(helpers::HelperPtr helper, domain::User auth_user) {
  return std::make_unique<CityUsecase>(std::move(helper), std::move(auth_user));
}

}  // namespace usecases
