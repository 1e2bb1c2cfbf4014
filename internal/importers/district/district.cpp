/*
 * Checks CSV rows of districts and resolves their city and province names to ids. ValidateRow
 * works from the top down: the province is found first, and its id narrows the search for the
 * city. The three names then go to Accept in the order of the expressions in DuplicateTestOf, and
 * the two lists must change together.
 */
#include "internal/importers/district/district.h"

#include "internal/domain/district.h"
#include "internal/importers/parents.h"
#include "internal/importers/text.h"

namespace importers {
std::vector<std::string> DistrictImportHandler::GetTemplateHeaders() const {
  return {"name", "city_name", "province_name"};
}

std::vector<std::vector<std::string>> DistrictImportHandler::GetTemplateRows() const {
  return {{"Kebayoran Baru", "Jakarta Pusat", "DKI Jakarta"},
          {"Menteng", "Jakarta Pusat", "DKI Jakarta"},
          {"Bandung Wetan", "Bandung", "Jawa Barat"},
          {"Coblong", "Bandung", "Jawa Barat"}};
}

importer::DuplicateTest DistrictImportHandler::DuplicateTestOf(sql::Executor& database,
                                                               const std::vector<const importer::RowData*>&) {
  // The district row carries both a city and a province id, so each parent is joined straight to
  // it. The province name is part of the test, which keeps districts of equally named cities in
  // different provinces apart.
  auto rows = database.Table("district")
                  .Joins("JOIN city ON district.city_id = city.id")
                  .Joins("JOIN province ON district.province_id = province.id");
  ScopeReach(rows, RowMerchant(), {"district", "city", "province"});
  return {rows, {"UPPER(district.name)", "UPPER(city.name)", "UPPER(province.name)"}};
}

importer::Validated DistrictImportHandler::ValidateRow(const csv::Record& row, int64_t) {
  if (row.size() < 3) return {nullptr, {"row must have 3 columns: name, city_name, province_name"}};
  const std::string name = Field(row, 0);
  const std::string city_name = Field(row, 1);
  const std::string province_name = Field(row, 2);
  std::vector<std::string> errors;
  if (auto error = NameError(name)) errors.push_back(*error);
  if (auto error = RequiredError(city_name, "city_name")) errors.push_back(*error);
  if (auto error = RequiredError(province_name, "province_name")) errors.push_back(*error);
  if (!errors.empty()) return {nullptr, std::move(errors)};

  ParentLookup& lookup = Parents();
  auto province_id = lookup.Province(province_name);
  if (!province_id) return {nullptr, {"province '" + province_name + "' not found"}};
  // The city is looked up by the province's id, so a city that exists only in another province
  // counts as not found, and the message names both.
  auto city_id = lookup.City(city_name, *province_id);
  if (!city_id) return {nullptr, {"city '" + city_name + "' not found in province '" + province_name + "'"}};

  domain::District district;
  district.name = name;
  // Both ids are stored, and they agree because the city was searched within this very province.
  district.province_id = *province_id;
  district.city_id = *city_id;
  return Accept(std::move(district), {name, city_name, province_name});
}

std::shared_ptr<DistrictImportHandler> NewDistrictImportHandler(domain::User user, helpers::HelperPtr helper) {
  return std::make_shared<DistrictImportHandler>(std::move(user), std::move(helper));
}

}  // namespace importers
