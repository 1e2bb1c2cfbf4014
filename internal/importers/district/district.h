/*
 * Ties the district entity and its usecase to the common area import. The class supplies the
 * template, the duplicate test and the row check; the parent lookups and the accepting of rows
 * come from its base.
 */
#pragma once
// Import rows of districts: "name, city_name, province_name".
#include <memory>
#include <string>
#include <vector>

#include "internal/domain/district.h"
#include "internal/importers/area_import_handler.h"
#include "internal/usecases/district.h"

namespace importers {

class DistrictImportHandler : public AreaImportHandler<domain::District, usecases::DistrictUsecaseInterface> {
 public:
  // The {2, 1} are the columns of province_name and city_name, counted from 0. They run from the
  // province down, the order of ParentLookup::Names, and not in column order.
  DistrictImportHandler(domain::User user, helpers::HelperPtr helper)
      : AreaImportHandler(std::move(user), std::move(helper), usecases::NewDistrictUsecase, {2, 1}) {}

  std::vector<std::string> GetTemplateHeaders() const override;
  std::vector<std::vector<std::string>> GetTemplateRows() const override;
  importer::DuplicateTest DuplicateTestOf(sql::Executor& database,
                                          const std::vector<const importer::RowData*>& records) override;
  importer::Validated ValidateRow(const csv::Record& row, int64_t row_number) override;
};

std::shared_ptr<DistrictImportHandler> NewDistrictImportHandler(domain::User user, helpers::HelperPtr helper);

}  // namespace importers
