#include "pkg/datatable/response.h"

namespace datatable {

json::Value DataTableResponse::ToJSON() const {
  json::Value rows = json::Value::array();
  for (const json::Map& row : Data) rows.push_back(json::Value(row));
  return json::Value{{"draw", Draw}, {"recordsTotal", RecordsTotal}, {"recordsFiltered", RecordsFiltered},
                     {"data", std::move(rows)}};
}

}  // namespace datatable
