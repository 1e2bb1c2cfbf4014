/*
 * Checks CSV rows of cities and turns each province name into the id the city is stored with.
 * ValidateRow first tests the fields, then asks Parents() for the province, and gives Accept the
 * filled city with its name and province name. DuplicateTestOf lists the SQL expressions for those
 * two values, so both lists must keep the same order and length.
 */
#include "internal/importers/city/city.h"

#include "internal/domain/city.h"
#include "internal/importers/parents.h"
#include "internal/importers/text.h"

namespace importers {
std::vector<std::string> CityImportHandler::GetTemplateHeaders() const { return {"name", "province_name", "port"}; }

std::vector<std::vector<std::string>> CityImportHandler::GetTemplateRows() const {
  return {{"Jakarta Pusat", "DKI Jakarta", ""},
          {"Bandung", "Jawa Barat", ""},
          {"Surabaya", "Jawa Timur", ""},
          {"Semarang", "Jawa Tengah", ""}};
}

importer::DuplicateTest CityImportHandler::DuplicateTestOf(sql::Executor& database,
                                                           const std::vector<const importer::RowData*>&) {
  // The join is inner and both tables are scoped, so a city whose province is out of reach is not
  // among the rows tested.
  auto rows = database.Table("city")
                  .Joins("JOIN province ON city.province_id = province.id");
  ScopeReach(rows, RowMerchant(), {"city", "province"});
  return {rows, {"UPPER(city.name)", "UPPER(province.name)"}};
}

importer::Validated CityImportHandler::ValidateRow(const csv::Record& row, int64_t) {
  if (row.size() < 2) return {nullptr, {"row must have at least 2 columns: name, province_name"}};
  const std::string name = Field(row, 0);
  const std::string province_name = Field(row, 1);
  std::vector<std::string> errors;
  // Field errors are gathered before the lookup, so one row can report both its name and its
  // province_name.
  if (auto error = NameError(name)) errors.push_back(*error);
  if (auto error = RequiredError(province_name, "province_name")) errors.push_back(*error);
  if (!errors.empty()) return {nullptr, std::move(errors)};

  ParentLookup& lookup = Parents();
  auto province_id = lookup.Province(province_name);
  if (!province_id) return {nullptr, {"province '" + province_name + "' not found"}};

  domain::City city;
  city.name = name;
  city.province_id = *province_id;
  // Two columns are enough to get here and an empty port raises no error: the port is optional.
  city.port = Field(row, 2);
  return Accept(std::move(city), {name, province_name});
}

std::shared_ptr<CityImportHandler> NewCityImportHandler(domain::User user, helpers::HelperPtr helper) {
  return std::make_shared<CityImportHandler>(std::move(user), std::move(helper));
}

}  // namespace importers
