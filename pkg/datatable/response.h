#pragma once
// One page of a listing with its two counts, as the reply's data carries it.
#include <cstdint>
#include <string>
#include <vector>

#include "pkg/json/json.h"
#include "pkg/result/result.h"

namespace datatable {

struct DataTableResponse {
  int Draw = 1;                 // always 1, whatever the request said
  int64_t RecordsTotal = 0;     // rows of the base query
  int64_t RecordsFiltered = 0;  // rows after search and additional filters
  std::vector<json::Map> Data;  // the page: one object per row, keyed by column alias

  // Appends {"draw", "recordsTotal", "recordsFiltered", "data"}; an empty
  // page is []. The rows are encoded in place, never copied into one value.
  // On failure (a row that JSON cannot hold) `out` is left as it was.
  Status AppendJSON(std::string& out) const;
};

}  // namespace datatable
