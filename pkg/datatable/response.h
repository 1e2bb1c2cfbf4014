#pragma once
// One page of a listing with its two counts, as the reply's data carries it,
// and the text of that data around its rows, for a page written row by row.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/datatable/page_sink.h"
#include "pkg/json/json.h"
#include "pkg/result/result.h"

namespace datatable {

// The reply's draw, whatever the request said.
inline constexpr int kDraw = 1;

// The page held whole: a sink that keeps the counts and the rows.
struct DataTableResponse : PageSink {
  int Draw = kDraw;
  int64_t RecordsTotal = 0;     // rows of the base query
  int64_t RecordsFiltered = 0;  // rows after search and additional filters
  std::vector<json::Map> Data;  // the page: one object per row, keyed by column alias

  bool Counts(int64_t total, int64_t filtered) override;
  bool Row(json::Map&& row) override;

  // Appends {"draw", "recordsTotal", "recordsFiltered", "data"}; an empty
  // page is []. The rows are encoded in place, never copied into one value.
  // On failure (a row that JSON cannot hold) `out` is left as it was.
  Status AppendJSON(std::string& out) const;
};

// What AppendJSON writes, in pieces: the text before the first row (up to the
// rows' opening bracket), the separator between two rows and the text after
// the last row.
void AppendPageHead(std::string& out, int draw, int64_t total, int64_t filtered);
inline constexpr std::string_view kRowSeparator = ",";
inline constexpr std::string_view kPageTail = "]}";

}  // namespace datatable
