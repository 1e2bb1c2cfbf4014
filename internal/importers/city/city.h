/*
 * Ties the city entity and its usecase to the common area import. The class supplies the template,
 * the duplicate test and the row check, and takes Parents(), RowMerchant() and Accept from its
 * base.
 */
#pragma once
// Import rows of cities: "name, province_name, port".
#include <memory>
#include <string>
#include <vector>

#include "internal/domain/city.h"
#include "internal/importers/area_import_handler.h"
#include "internal/usecases/city.h"

namespace importers {

class CityImportHandler : public AreaImportHandler<domain::City, usecases::CityUsecaseInterface> {
 public:
  // The {1} is the province_name column, counted from 0 as ValidateRow reads it; moving that
  // column means changing both.
  CityImportHandler(domain::User user, helpers::HelperPtr helper)
      : AreaImportHandler(std::move(user), std::move(helper), usecases::NewCityUsecase, {1}) {}

  std::vector<std::string> GetTemplateHeaders() const override;
  std::vector<std::vector<std::string>> GetTemplateRows() const override;
  importer::DuplicateTest DuplicateTestOf(sql::Executor& database,
                                          const std::vector<const importer::RowData*>& records) override;
  importer::Validated ValidateRow(const csv::Record& row, int64_t row_number) override;
};

std::shared_ptr<CityImportHandler> NewCityImportHandler(domain::User user, helpers::HelperPtr helper);

}  // namespace importers
