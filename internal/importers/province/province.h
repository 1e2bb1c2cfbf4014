#pragma once
// Import rows of provinces: "name".
#include <memory>
#include <string>
#include <vector>

#include "internal/domain/province.h"
#include "internal/importers/area_import_handler.h"
#include "internal/usecases/province.h"

namespace importers {

class ProvinceImportHandler : public AreaImportHandler<domain::Province, usecases::ProvinceUsecaseInterface> {
 public:
  // The rows are written by the province use case's create on the engine's
  // transaction, which needs no connection of its own.
  explicit ProvinceImportHandler(domain::User user)
      : AreaImportHandler(std::move(user), nullptr, usecases::NewProvinceUsecase, {}) {}

  std::vector<std::string> GetTemplateHeaders() const override;
  std::vector<std::vector<std::string>> GetTemplateRows() const override;
  importer::DuplicateTest DuplicateTestOf(sql::Executor& database,
                                          const std::vector<const importer::RowData*>& records) override;
  importer::Validated ValidateRow(const csv::Record& row, int64_t row_number) override;
};

std::shared_ptr<ProvinceImportHandler> NewProvinceImportHandler(domain::User user);

}  // namespace importers
