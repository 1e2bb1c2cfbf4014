/*
 * Gives the shared resource use case what is particular to postal codes: the joins and columns of
 * their listing, and the parent rows checked before a write. The listing takes area names from the
 * joined tables but area ids from postal_code itself. A factory builds the use case for one user.
 */
#include "internal/usecases/postal_code.h"

namespace usecases {

const ListingConfig& PostalCodeRules::Listing() {
  // Built on the first call and kept, so the returned reference stays valid. LEFT JOINs keep a
  // postal code whose parent or merchant is unset.
  static const ListingConfig listing{
      {"LEFT JOIN subdistrict ON postal_code.subdistrict_id=subdistrict.id",
       "LEFT JOIN district ON postal_code.district_id=district.id", "LEFT JOIN city ON postal_code.city_id=city.id",
       "LEFT JOIN province ON postal_code.province_id=province.id",
       "LEFT JOIN merchant ON postal_code.merchant_id=merchant.id"},
      {{"postal_code.postal_code", "postal_code", nullptr},
       {"subdistrict.name", "subdistrict_name", nullptr},
       {"district.name", "district_name", nullptr},
       {"city.name", "city_name", nullptr},
       {"province.name", "province_name", nullptr},
       {"postal_code.province_id", "province_id", nullptr},
       {"postal_code.city_id", "city_id", nullptr},
       {"postal_code.district_id", "district_id", nullptr},
       {"postal_code.subdistrict_id", "subdistrict_id", nullptr},
       {"merchant.id", "merchant_id", nullptr},
       {"postal_code.id", "id", nullptr}},
      ListingTotal::kKept,
  };
  return listing;
}

// The order decides the refusal: with both province and district missing, the reply is "province
// not found".
References PostalCodeRules::ReferencesOf(const Row& row) {
  return {{"province", "province", row.province_id},
          {"city", "city", row.city_id},
          {"district", "district", row.district_id},
          {"subdistrict", "subdistrict", row.subdistrict_id}};
}

std::unique_ptr<PostalCodeUsecaseInterface> NewPostalCodeUsecase(helpers::HelperPtr helper, domain::User auth_user) {
  return std::make_unique<PostalCodeUsecase>(std::move(helper), std::move(auth_user));
}

}  // namespace usecases
