#pragma once
// Import rows of postal codes: "postal_code, subdistrict_name, district_name, city_name, province_name".
#include <memory>
#include <string>
#include <vector>

#include "internal/domain/user.h"
#include "internal/usecases/postal_code.h"
#include "pkg/helpers/helpers.h"
#include "pkg/importer/handler.h"

namespace importers {

class PostalCodeImportHandler : public importer::ImportHandler {
 public:
  PostalCodeImportHandler(domain::User user, helpers::HelperPtr helper)
      : UserData(std::move(user)), Helper(std::move(helper)), writer_(usecases::NewPostalCodeUsecase(Helper, UserData)) {}

  std::string GetDataString(const importer::RowData& record) const override;
  std::vector<std::string> GetTemplateHeaders() const override;
  std::vector<std::vector<std::string>> GetTemplateRows() const override;
  bool IsDuplicate(sql::Executor& database, const importer::RowData& record) override;
  importer::Validated ValidateRow(const csv::Record& row, int64_t row_number) override;

  domain::User UserData;
  helpers::HelperPtr Helper;

 private:
  std::unique_ptr<usecases::PostalCodeUsecaseInterface> writer_;
};

std::shared_ptr<PostalCodeImportHandler> NewPostalCodeImportHandler(domain::User user, helpers::HelperPtr helper);

}  // namespace importers
