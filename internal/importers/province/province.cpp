/*
 * Checks CSV rows of provinces, the top level, so a row needs a valid name and no parent lookup.
 * ValidateRow passes Accept that one name, and DuplicateTestOf supplies the one expression it is
 * compared with.
 */
#include "internal/importers/province/province.h"

#include "internal/importers/parents.h"
#include "internal/importers/text.h"

namespace importers {
std::vector<std::string> ProvinceImportHandler::GetTemplateHeaders() const { return {"name"}; }

std::vector<std::vector<std::string>> ProvinceImportHandler::GetTemplateRows() const {
  return {{"DKI Jakarta"}, {"Jawa Barat"}, {"Jawa Tengah"}, {"Jawa Timur"}};
}

importer::DuplicateTest ProvinceImportHandler::DuplicateTestOf(sql::Executor& database,
                                                               const std::vector<const importer::RowData*>&) {
  auto rows = database.Table("province");
  // Only provinces within reach of the importing user's rows take part, so another merchant's
  // province of the same name is no duplicate.
  ScopeReach(rows, RowMerchant(), {"province"});
  return {rows, {"UPPER(province.name)"}};
}

importer::Validated ProvinceImportHandler::ValidateRow(const csv::Record& row, int64_t) {
  // A record without columns is turned away before column 0 is read.
  if (row.empty()) return {nullptr, {"row is empty"}};
  const std::string name = Field(row, 0);
  if (auto error = NameError(name)) return {nullptr, {*error}};
  domain::Province province;
  province.name = name;
  return Accept(std::move(province), {name});
}

std::shared_ptr<ProvinceImportHandler> NewProvinceImportHandler(domain::User user) {
  return std::make_shared<ProvinceImportHandler>(std::move(user));
}

}  // namespace importers
