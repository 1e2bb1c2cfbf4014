#include "internal/importers/province/province.h"

#include "internal/importers/parents.h"
#include "internal/importers/text.h"

namespace importers {
std::vector<std::string> ProvinceImportHandler::GetTemplateHeaders() const { return {"name"}; }

std::vector<std::vector<std::string>> ProvinceImportHandler::GetTemplateRows() const {
  return {{"DKI Jakarta"}, {"Jawa Barat"}, {"Jawa Tengah"}, {"Jawa Timur"}};
}

sql::Query ProvinceImportHandler::DuplicateQuery(sql::Executor& database, const importer::RowData& record) {
  const auto& province = static_cast<const Record&>(record).row();
  auto q = database.Table("province").Where("UPPER(name) = ?", Upper(province.name.value_or("")));
  ScopeReach(q, RowMerchant(), {"province"});
  return q;
}

importer::Validated ProvinceImportHandler::ValidateRow(const csv::Record& row, int64_t) {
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
