#pragma once
// Import rows of cities: "name, province_name, port".
#include <memory>
#include <string>
#include <vector>

#include "internal/domain/user.h"
#include "internal/usecases/city.h"
#include "pkg/helpers/helpers.h"
#include "pkg/importer/handler.h"

namespace importers {

class CityImportHandler : public importer::ImportHandler {
 public:
  CityImportHandler(domain::User user, helpers::HelperPtr helper)
      : UserData(std::move(user)), Helper(std::move(helper)), writer_(usecases::NewCityUsecase(Helper, UserData)) {}

  std::string GetDataString(const importer::RowData& record) const override;
  std::vector<std::string> GetTemplateHeaders() const override;
  std::vector<std::vector<std::string>> GetTemplateRows() const override;
  bool IsDuplicate(sql::Executor& database, const importer::RowData& record) override;
  importer::Validated ValidateRow(const csv::Record& row, int64_t row_number) override;

  domain::User UserData;
  helpers::HelperPtr Helper;

 private:
  std::unique_ptr<usecases::CityUsecaseInterface> writer_;
};

std::shared_ptr<CityImportHandler> NewCityImportHandler(domain::User user, helpers::HelperPtr helper);

}  // namespace importers
