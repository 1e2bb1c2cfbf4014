#pragma once
// Import rows of provinces: "name".
#include <memory>
#include <string>
#include <vector>

#include "internal/domain/province.h"
#include "internal/domain/user.h"
#include "pkg/importer/handler.h"

namespace importers {

class ProvinceImportHandler : public importer::ImportHandler {
 public:
  explicit ProvinceImportHandler(domain::User user) : UserData(std::move(user)) {}

  std::string GetDataString(const importer::RowData& record) const override;
  std::vector<std::string> GetTemplateHeaders() const override;
  std::vector<std::vector<std::string>> GetTemplateRows() const override;
  bool IsDuplicate(sql::Executor& database, const importer::RowData& record) override;
  importer::Validated ValidateRow(const csv::Record& row, int64_t row_number) override;

  domain::User UserData;
};

std::shared_ptr<ProvinceImportHandler> NewProvinceImportHandler(domain::User user);

}  // namespace importers
