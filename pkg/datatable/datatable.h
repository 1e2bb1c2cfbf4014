#pragma once
// The listing engine: turns a base query (table, joins and the caller's row
// restriction) and a column configuration into the statements of a listing
// (total count, filtered count, page) and hands the counts and the rows to a
// sink.
//
//   auto base = pool.Table("province").Joins("LEFT JOIN merchant ON province.merchant_id=merchant.id");
//   DataTableResponse page;
//   Status listed = NewDatatable(base, request)->Render({
//       {"province.name", "name"}, {"merchant.id", "merchant_id"}, {"province.id", "id"}}, page);
//
// The total is the base query's count(*) unless the caller names another
// statement that counts the same rows (a count the database keeps):
//
//   NewDatatable(base, request, kept_total)->Render(columns, page);
//
// The configured Field texts are written into the SQL as they are and must
// come from code. The client's column names only pick configured columns by
// alias, its directions are reduced to ASC or DESC, and its search text and
// filter values are always bound values.
//
// A short page is read with its counts in one round trip and handed on at
// once. A long page (IsLongPage) is read on one snapshot of the database:
// the counts, then the rows through a cursor, kLongPageRows at a time, each
// batch handed on before the next is read, so that the rows need never be
// held whole and the counts always agree with them.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/datatable/page_sink.h"
#include "pkg/datatable/request.h"
#include "pkg/datatable/response.h"
#include "pkg/json/json.h"
#include "pkg/result/result.h"
#include "pkg/sql/query.h"

namespace datatable {

// One configured column of a listing; never sent over the wire.
struct DataTableColDef {
  std::string Field;  // SQL expression, typically a qualified column such as "province.name"
  std::string Alias;  // the key of the value in each row and the client's name for the column
  // Optional: receives the whole row and this column's value, returns the value to put instead.
  std::function<json::Value(const json::Map& row, const json::Value& value)> Formatter;
};

// The sort directions a request may ask for.
inline constexpr std::array<std::string_view, 2> allowedDirections{"ASC", "DESC"};

// A page of more rows than this is long, and so is a page without a limit.
// A long page is also read this many rows at a time.
inline constexpr int64_t kLongPageRows = 1000;
bool IsLongPage(const DataTableRequest& request);

class DatatableInterface {
 public:
  virtual ~DatatableInterface() = default;
  // Runs the listing into `sink`: the counts, then the rows of the page,
  // until the sink has them all or stops. The first statement that fails
  // ends it with the driver's error (a long page's failure may come after
  // the sink has taken rows); a database outage never reads as an empty
  // listing.
  virtual Status Render(const std::vector<DataTableColDef>& coldef, PageSink& sink) = 0;
};

class Datatable : public DatatableInterface {
 public:
  Datatable(sql::Query db, DataTableRequest table_request, std::optional<sql::Statement> total = std::nullopt);
  Status Render(const std::vector<DataTableColDef>& coldef, PageSink& sink) override;

  sql::Query DB;         // the base query, already restricted to the caller's rows
  DataTableRequest Req;  // the bound listing request
  // Optional: the statement of the total, one row whose "count" equals
  // count(*) of DB in every snapshot; it runs where DB's count would, in the
  // same exchange or snapshot as the page. The filtered count is counted.
  std::optional<sql::Statement> Total;
};

std::unique_ptr<DatatableInterface> NewDatatable(sql::Query db, DataTableRequest table_request,
                                                 std::optional<sql::Statement> total = std::nullopt);

}  // namespace datatable
