/*
 * Checks CSV rows of postal codes and resolves four parent names to ids, from the province down to
 * the subdistrict. ValidateRow gathers the field errors first and only then starts the lookups,
 * each of which needs the id found by the one before. Accept receives the code and the four names
 * in the order in which DuplicateTestOf lists its expressions. The template headers name the
 * columns in the order ValidateRow reads them, so a change of column touches all of these and the
 * column list in the constructor.
 */
#include "internal/importers/postal_code/postal_code.h"

#include "internal/domain/postal_code.h"
#include "internal/importers/parents.h"
#include "internal/importers/text.h"

namespace importers {
std::vector<std::string> PostalCodeImportHandler::GetTemplateHeaders() const {
  return {"postal_code", "subdistrict_name", "district_name", "city_name", "province_name"};
}

std::vector<std::vector<std::string>> PostalCodeImportHandler::GetTemplateRows() const {
  return {{"10430", "Kramat Pulo", "Jakarta Pusat", "Jakarta Pusat", "DKI Jakarta"},
          {"10430", "Senen", "Jakarta Pusat", "Jakarta Pusat", "DKI Jakarta"},
          {"10440", "Cempaka Putih", "Jakarta Pusat", "Jakarta Pusat", "DKI Jakarta"},
          {"10510", "Gambir", "Jakarta Pusat", "Jakarta Pusat", "DKI Jakarta"}};
}

importer::DuplicateTest PostalCodeImportHandler::DuplicateTestOf(sql::Executor& database,
                                                                 const std::vector<const importer::RowData*>&) {
  // All four parents are joined by the ids held in the postal code row itself. As the joins are
  // inner, a postal code lacking one of them is not among the rows tested.
  auto rows = database.Table("postal_code")
                  .Joins("JOIN subdistrict ON postal_code.subdistrict_id = subdistrict.id")
                  .Joins("JOIN district ON postal_code.district_id = district.id")
                  .Joins("JOIN city ON postal_code.city_id = city.id")
                  .Joins("JOIN province ON postal_code.province_id = province.id");
  ScopeReach(rows, RowMerchant(), {"postal_code", "subdistrict", "district", "city", "province"});
  // The code alone does not make a duplicate: 10430 in Kramat Pulo and 10430 in Senen, as in the
  // template, differ in the second value.
  return {rows,
          {"UPPER(postal_code.postal_code)", "UPPER(subdistrict.name)", "UPPER(district.name)", "UPPER(city.name)",
           "UPPER(province.name)"}};
}

importer::Validated PostalCodeImportHandler::ValidateRow(const csv::Record& row, int64_t) {
  if (row.size() < 5) {
    return {nullptr,
            {"row must have 5 columns: postal_code, subdistrict_name, district_name, city_name, province_name"}};
  }
  const std::string code = Field(row, 0);
  const std::string subdistrict_name = Field(row, 1);
  const std::string district_name = Field(row, 2);
  const std::string city_name = Field(row, 3);
  const std::string province_name = Field(row, 4);
  std::vector<std::string> errors;
  if (code.empty()) {
    errors.push_back("postal_code is required");
  } else if (CharCount(code) > 10) {
    errors.push_back("postal_code must be at most 10 characters");
  }
  if (auto error = RequiredError(subdistrict_name, "subdistrict_name")) errors.push_back(*error);
  if (auto error = RequiredError(district_name, "district_name")) errors.push_back(*error);
  if (auto error = RequiredError(city_name, "city_name")) errors.push_back(*error);
  if (auto error = RequiredError(province_name, "province_name")) errors.push_back(*error);
  if (!errors.empty()) return {nullptr, std::move(errors)};

  ParentLookup& lookup = Parents();
  // The first name not found ends the row with a single error, as the levels below cannot be
  // searched without its id.
  auto province_id = lookup.Province(province_name);
  if (!province_id) return {nullptr, {"province '" + province_name + "' not found"}};
  auto city_id = lookup.City(city_name, *province_id);
  if (!city_id) return {nullptr, {"city '" + city_name + "' not found in province '" + province_name + "'"}};
  auto district_id = lookup.District(district_name, *city_id);
  if (!district_id) return {nullptr, {"district '" + district_name + "' not found in city '" + city_name + "'"}};
  auto subdistrict_id = lookup.Subdistrict(subdistrict_name, *district_id);
  if (!subdistrict_id) {
    return {nullptr, {"subdistrict '" + subdistrict_name + "' not found in district '" + district_name + "'"}};
  }

  domain::PostalCode postal_code;
  postal_code.postal_code = code;
  // The ids form one chain, each found within the one above, so the stored row cannot mix parents
  // of different branches.
  postal_code.province_id = *province_id;
  postal_code.city_id = *city_id;
  postal_code.district_id = *district_id;
  postal_code.subdistrict_id = *subdistrict_id;
  return Accept(std::move(postal_code), {code, subdistrict_name, district_name, city_name, province_name});
}

std::shared_ptr<PostalCodeImportHandler> NewPostalCodeImportHandler(domain::User user, helpers::HelperPtr helper) {
  return std::make_shared<PostalCodeImportHandler>(std::move(user), std::move(helper));
}

}  // namespace importers
