/*
 * Declares the row handler that plugs subdistricts into the shared area import, which writes them
 * through the subdistrict use case under the importing user.
 */
#pragma once
// Import rows of subdistricts: "name, district_name, city_name, province_name".
#include <memory>
#include <string>
#include <vector>

#include "internal/domain/subdistrict.h"
#include "internal/importers/area_import_handler.h"
#include "internal/usecases/subdistrict.h"

namespace importers {

class SubdistrictImportHandler : public AreaImportHandler<domain::Subdistrict, usecases::SubdistrictUsecaseInterface> {
 public:
  // The indexes 3, 2, 1 are the province_name, city_name and district_name columns, outermost
  // parent first, as ValidateRow resolves them. Moving a template column means changing them too.
  SubdistrictImportHandler(domain::User user, helpers::HelperPtr helper)
      : AreaImportHandler(std::move(user), std::move(helper), usecases::NewSubdistrictUsecase, {3, 2, 1}) {}

  std::vector<std::string> GetTemplateHeaders() const override;
  std::vector<std::vector<std::string>> GetTemplateRows() const override;
  importer::DuplicateTest DuplicateTestOf(sql::Executor& database,
                                          const std::vector<const importer::RowData*>& records) override;
  importer::Validated ValidateRow(const csv::Record& row, int64_t row_number) override;
};

std::shared_ptr<SubdistrictImportHandler> NewSubdistrictImportHandler(domain::User user, helpers::HelperPtr helper);

}  // namespace importers
