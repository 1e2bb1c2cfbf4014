/*
 * Supplies what is specific to subdistricts in the generic resource usecase: the joins and column
 * mapping of a listing, and the province, city and district that a row refers to. The factory at
 * the end returns the concrete usecase behind its interface.
 */
#include "internal/usecases/subdistrict.h"

namespace usecases {

const ListingConfig& SubdistrictRules::Listing() {
  // Built on the first call and shared by later ones, so the returned reference stays valid. The
  // LEFT JOINs keep a subdistrict whose merchant_id is NULL in the listing.
  static const ListingConfig listing{
      {"LEFT JOIN district ON subdistrict.district_id=district.id", "LEFT JOIN city ON subdistrict.city_id=city.id",
       "LEFT JOIN province ON subdistrict.province_id=province.id",
       "LEFT JOIN merchant ON subdistrict.merchant_id=merchant.id"},
      {{"subdistrict.name", "name", nullptr},
       {"district.name", "district_name", nullptr},
       {"city.name", "city_name", nullptr},
       {"province.name", "province_name", nullptr},
       {"subdistrict.province_id", "province_id", nullptr},
       {"subdistrict.city_id", "city_id", nullptr},
       {"subdistrict.district_id", "district_id", nullptr},
       {"merchant.id", "merchant_id", nullptr},
       {"subdistrict.id", "id", nullptr}},
      ListingTotal::kKept,
  };
  return listing;
}

References SubdistrictRules::ReferencesOf(const Row& row) {
  return {{"province", "province", row.province_id},
          {"city", "city", row.city_id},
          {"district", "district", row.district_id}};
}

std::unique_ptr<SubdistrictUsecaseInterface> NewSubdistrictUsecase(helpers::HelperPtr helper, domain::User auth_user) {
  return std::make_unique<SubdistrictUsecase>(std::move(helper), std::move(auth_user));
}

}  // namespace usecases
