/*
 * Turns rows of four names into subdistrict records and supplies the query that finds those
 * already stored. ValidateRow checks the text first, then resolves province, city and district
 * from the outside in, each within the parent just found. The column order of the template, the
 * field indexes, the duplicate expressions and the accepted values depend on one another and must
 * change together.
 */
#include "internal/importers/subdistrict/subdistrict.h"

#include "internal/domain/subdistrict.h"
#include "internal/importers/parents.h"
#include "internal/importers/text.h"

namespace importers {
std::vector<std::string> SubdistrictImportHandler::GetTemplateHeaders() const {
  return {"name", "district_name", "city_name", "province_name"};
}

std::vector<std::vector<std::string>> SubdistrictImportHandler::GetTemplateRows() const {
  return {{"Kramat Pulo", "Jakarta Pusat", "Jakarta Pusat", "DKI Jakarta"},
          {"Senen", "Jakarta Pusat", "Jakarta Pusat", "DKI Jakarta"},
          {"Cempaka Putih", "Jakarta Pusat", "Jakarta Pusat", "DKI Jakarta"},
          {"Gambir", "Jakarta Pusat", "Jakarta Pusat", "DKI Jakarta"}};
}

importer::DuplicateTest SubdistrictImportHandler::DuplicateTestOf(sql::Executor& database,
                                                                  const std::vector<const importer::RowData*>&) {
  // Inner joins, so a subdistrict lacking one of its three parents never counts as a duplicate.
  auto rows = database.Table("subdistrict")
                  .Joins("JOIN district ON subdistrict.district_id = district.id")
                  .Joins("JOIN city ON subdistrict.city_id = city.id")
                  .Joins("JOIN province ON subdistrict.province_id = province.id");
  ScopeReach(rows, RowMerchant(), {"subdistrict", "district", "city", "province"});
  // The expressions stand in the same order as the values ValidateRow hands to Accept. All four
  // are compared, so an equal name in another district is no duplicate.
  return {rows, {"UPPER(subdistrict.name)", "UPPER(district.name)", "UPPER(city.name)", "UPPER(province.name)"}};
}

importer::Validated SubdistrictImportHandler::ValidateRow(const csv::Record& row, int64_t) {
  // Columns past the fourth are ignored.
  if (row.size() < 4) return {nullptr, {"row must have 4 columns: name, district_name, city_name, province_name"}};
  const std::string name = Field(row, 0);
  const std::string district_name = Field(row, 1);
  const std::string city_name = Field(row, 2);
  const std::string province_name = Field(row, 3);
  // Field errors are gathered, not returned one by one: a row with only its first two fields
  // filled yields both "city_name is required" and "province_name is required".
  std::vector<std::string> errors;
  if (auto error = NameError(name)) errors.push_back(*error);
  if (auto error = RequiredError(district_name, "district_name")) errors.push_back(*error);
  if (auto error = RequiredError(city_name, "city_name")) errors.push_back(*error);
  if (auto error = RequiredError(province_name, "province_name")) errors.push_back(*error);
  if (!errors.empty()) return {nullptr, std::move(errors)};

  // Each lookup needs the id found before it, so the first miss ends the row with a single error.
  ParentLookup& lookup = Parents();
  auto province_id = lookup.Province(province_name);
  if (!province_id) return {nullptr, {"province '" + province_name + "' not found"}};
  auto city_id = lookup.City(city_name, *province_id);
  if (!city_id) return {nullptr, {"city '" + city_name + "' not found in province '" + province_name + "'"}};
  auto district_id = lookup.District(district_name, *city_id);
  if (!district_id) return {nullptr, {"district '" + district_name + "' not found in city '" + city_name + "'"}};

  domain::Subdistrict subdistrict;
  subdistrict.name = name;
  subdistrict.province_id = *province_id;
  subdistrict.city_id = *city_id;
  subdistrict.district_id = *district_id;
  return Accept(std::move(subdistrict), {name, district_name, city_name, province_name});
}

std::shared_ptr<SubdistrictImportHandler> NewSubdistrictImportHandler(domain::User user, helpers::HelperPtr helper) {
  return std::make_shared<SubdistrictImportHandler>(std::move(user), std::move(helper));
}

}  // namespace importers
