/*
 * Collects a page's counts and rows in memory as they arrive, then writes them as one JSON object
 * from the same head, separator and tail that serve a page written row by row.
 */
#include "pkg/datatable/response.h"

#include <utility>

namespace datatable {

void AppendPageHead(std::string& out, int draw, int64_t total, int64_t filtered) {
  out += R"({"draw":)";
  out += std::to_string(draw);
  out += R"(,"recordsTotal":)";
  out += std::to_string(total);
  out += R"(,"recordsFiltered":)";
  out += std::to_string(filtered);
  out += R"(,"data":[)";
}

bool DataTableResponse::Counts(int64_t total, int64_t filtered) {
  RecordsTotal = total;
  RecordsFiltered = filtered;
  return true;
}

bool DataTableResponse::Row(json::Map&& row) {
  Data.push_back(std::move(row));
  return true;
}

Status DataTableResponse::AppendJSON(std::string& out) const {
  // A row can fail after earlier ones were appended, so cutting back to this length drops the
  // partial page and keeps the caller's own text.
  const size_t start = out.size();
  AppendPageHead(out, Draw, RecordsTotal, RecordsFiltered);
  for (size_t i = 0; i < Data.size(); ++i) {
    if (i > 0) out += kRowSeparator;
    if (Status row = json::AppendEncoded(out, Data[i]); !row) {
      out.resize(start);
      return row;
    }
  }
  out += kPageTail;
  return {};
}

}  // namespace datatable
