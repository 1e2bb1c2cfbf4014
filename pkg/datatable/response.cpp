/*
 * Writes a page straight into the caller's string, row by row, so a reply is built without an
 * intermediate JSON value.
 */
#include "pkg/datatable/response.h"

namespace datatable {

Status DataTableResponse::AppendJSON(std::string& out) const {
  const size_t start = out.size();
  out += R"({"draw":)";
  out += std::to_string(Draw);
  out += R"(,"recordsTotal":)";
  out += std::to_string(RecordsTotal);
  out += R"(,"recordsFiltered":)";
  out += std::to_string(RecordsFiltered);
  out += R"(,"data":[)";
  for (size_t i = 0; i < Data.size(); ++i) {
    if (i > 0) out += ',';
    if (Status row = json::AppendEncoded(out, Data[i]); !row) {
      // Cuts off the head and any rows already written.
      out.resize(start);
      return row;
    }
  }
  out += "]}";
  return {};
}

}  // namespace datatable
