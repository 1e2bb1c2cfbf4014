#pragma once
// Import rows of districts: "name, city_name, province_name".
#include <memory>
#include <string>
#include <vector>

#include "internal/domain/user.h"
#include "internal/usecases/district.h"
#include "pkg/helpers/helpers.h"
#include "pkg/importer/handler.h"

namespace importers {

class DistrictImportHandler : public importer::ImportHandler {
 public:
  DistrictImportHandler(domain::User user, helpers::HelperPtr helper)
      : UserData(std::move(user)), Helper(std::move(helper)), writer_(usecases::NewDistrictUsecase(Helper, UserData)) {}

  std::string GetDataString(const importer::RowData& record) const override;
  std::vector<std::string> GetTemplateHeaders() const override;
  std::vector<std::vector<std::string>> GetTemplateRows() const override;
  bool IsDuplicate(sql::Executor& database, const importer::RowData& record) override;
  importer::Validated ValidateRow(const csv::Record& row, int64_t row_number) override;

  domain::User UserData;
  helpers::HelperPtr Helper;

 private:
  std::unique_ptr<usecases::DistrictUsecaseInterface> writer_;
};

std::shared_ptr<DistrictImportHandler> NewDistrictImportHandler(domain::User user, helpers::HelperPtr helper);

}  // namespace importers
