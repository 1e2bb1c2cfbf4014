/*
 * Fills in what the generic resource use case needs for districts: the joins and columns of their
 * listing and the parents a row refers to. The factory binds that use case to one caller.
 */
#include "internal/usecases/district.h"

namespace usecases {

const ListingConfig& DistrictRules::Listing() {
  // Built on the first call and shared afterwards. The left joins keep a district whose city,
  // province or merchant is null.
  static const ListingConfig listing{
      {"LEFT JOIN city ON district.city_id=city.id", "LEFT JOIN province ON district.province_id=province.id",
       "LEFT JOIN merchant ON district.merchant_id=merchant.id"},
      {{"district.name", "name", nullptr},
       {"city.name", "city_name", nullptr},
       {"province.name", "province_name", nullptr},
       {"district.province_id", "province_id", nullptr},
       {"district.city_id", "city_id", nullptr},
       {"merchant.id", "merchant_id", nullptr},
       {"district.id", "id", nullptr}},
      ListingTotal::kKept,
  };
  return listing;
}

References DistrictRules::ReferencesOf(const Row& row) {
  return {{"province", "province", row.province_id},
          {"city", "city", row.city_id}};
}

std::unique_ptr<DistrictUsecaseInterface> NewDistrictUsecase(helpers::HelperPtr helper, domain::User auth_user) {
  return std::make_unique<DistrictUsecase>(std::move(helper), std::move(auth_user));
}

}  // namespace usecases
