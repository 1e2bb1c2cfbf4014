#pragma once
// Import rows of provinces: "name".
#include <memory>
#include <string>
#include <vector>

#include "internal/domain/user.h"
#include "internal/usecases/province.h"
#include "pkg/importer/handler.h"

namespace importers {

class ProvinceImportHandler : public importer::ImportHandler {
 public:
  // The rows are written by the province use case's create on the engine's
  // transaction, which needs no connection of its own.
  explicit ProvinceImportHandler(domain::User user)
      : UserData(std::move(user)), writer_(usecases::NewProvinceUsecase(nullptr, UserData)) {}

  std::string GetDataString(const importer::RowData& record) const override;
  std::vector<std::string> GetTemplateHeaders() const override;
  std::vector<std::vector<std::string>> GetTemplateRows() const override;
  bool IsDuplicate(sql::Executor& database, const importer::RowData& record) override;
  importer::Validated ValidateRow(const csv::Record& row, int64_t row_number) override;

  domain::User UserData;

 private:
  std::unique_ptr<usecases::ProvinceUsecaseInterface> writer_;
};

std::shared_ptr<ProvinceImportHandler> NewProvinceImportHandler(domain::User user);

}  // namespace importers
