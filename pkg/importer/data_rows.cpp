/*
 * Counts an upload's data rows in two passes: a strict count decides on refusal, a wider one gives
 * the result.
 */
#include "pkg/importer/data_rows.h"

#include <string>

#include "pkg/csv/csv.h"

namespace importer {

Result<int64_t> CountDataRows(std::string_view bytes) {
  const int64_t well_formed = csv::CountRows(bytes).first;
  // The strict count includes the header, so a header and one good row give 2 and pass.
  if (well_formed < 2) {
    if (auto rejection = csv::FirstRejection(bytes)) return Err(std::string(kNoReadableRow) + *rejection);
    return int64_t{0};
  }
  return csv::CountDataRecords(bytes);
}

}  // namespace importer
