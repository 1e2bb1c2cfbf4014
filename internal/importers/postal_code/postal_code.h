/*
 * Ties the postal code entity and its usecase to the common area import. The class supplies the
 * template, the duplicate test and the row check, while its base provides the parent lookups and
 * takes the accepted rows.
 */
#pragma once
// Import rows of postal codes: "postal_code, subdistrict_name, district_name, city_name, province_name".
#include <memory>
#include <string>
#include <vector>

#include "internal/domain/postal_code.h"
#include "internal/importers/area_import_handler.h"
#include "internal/usecases/postal_code.h"

namespace importers {

class PostalCodeImportHandler : public AreaImportHandler<domain::PostalCode, usecases::PostalCodeUsecaseInterface> {
 public:
  // The {4, 3, 2, 1} are the columns of the province, city, district and subdistrict names,
  // counted from 0 and listed from the province down. They must match the Field calls in
  // ValidateRow.
  PostalCodeImportHandler(domain::User user, helpers::HelperPtr helper)
      : AreaImportHandler(std::move(user), std::move(helper), usecases::NewPostalCodeUsecase, {4, 3, 2, 1}) {}

  std::vector<std::string> GetTemplateHeaders() const override;
  std::vector<std::vector<std::string>> GetTemplateRows() const override;
  importer::DuplicateTest DuplicateTestOf(sql::Executor& database,
                                          const std::vector<const importer::RowData*>& records) override;
  importer::Validated ValidateRow(const csv::Record& row, int64_t row_number) override;
};

std::shared_ptr<PostalCodeImportHandler> NewPostalCodeImportHandler(domain::User user, helpers::HelperPtr helper);

}  // namespace importers
