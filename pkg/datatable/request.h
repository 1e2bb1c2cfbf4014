#pragma once
// The JSON body of every listing request, in the shape of a server-side
// data-table protocol: the page, the global search text, the sort entries,
// the client's columns and exact-match filters by column alias.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/binding/binding.h"
#include "pkg/json/json.h"
#include "pkg/result/result.h"

namespace datatable {

// The reply text of a listing handler for any binding failure of its body.
inline constexpr std::string_view kRequestFormatInvalid = "Request Format request invalid";

struct DatatableSearchCriteria {
  std::string Value;

  static constexpr auto kName = "DatatableSearchCriteria";
  static auto Fields() { return binding::Fields(binding::Field("Value", "value", &DatatableSearchCriteria::Value)); }
};

struct DatatableOrderQuery {
  std::string Column;  // the alias of the column to sort by
  std::string Dir;     // "asc" or "desc" in any case; anything else sorts ascending

  static constexpr auto kName = "DatatableOrderQuery";
  static auto Fields() {
    return binding::Fields(binding::Field("Column", "column", &DatatableOrderQuery::Column),
                           binding::Field("Dir", "dir", &DatatableOrderQuery::Dir));
  }
};

struct DatatableColumnConfig {
  std::string Data;  // a column alias
  bool Searchable = false;
  bool Orderable = false;
  DatatableSearchCriteria Search;  // accepted and ignored

  static constexpr auto kName = "DatatableColumnConfig";
  static auto Fields() {
    return binding::Fields(binding::Field("Data", "data", &DatatableColumnConfig::Data),
                           binding::Field("Searchable", "searchable", &DatatableColumnConfig::Searchable),
                           binding::Field("Orderable", "orderable", &DatatableColumnConfig::Orderable),
                           binding::Field("Search", "search", &DatatableColumnConfig::Search));
  }
};

struct DataTableRequest {
  int Draw = 0;        // required: absent or 0 fails binding
  int64_t Start = 0;   // page number from 1; 0 is the first page too
  int64_t Length = 0;  // rows per page; 0 gives no rows, negative no limit
  DatatableSearchCriteria Search;
  std::vector<DatatableOrderQuery> Order;  // most significant first
  std::vector<DatatableColumnConfig> Columns;
  json::Map AdditionalFilter = json::Map::object();  // column alias -> exact value

  static constexpr auto kName = "DataTableRequest";
  static auto Fields() {
    return binding::Fields(
        binding::Field("Draw", "draw", &DataTableRequest::Draw, "required"),
        binding::Field("Start", "start", &DataTableRequest::Start),
        binding::Field("Length", "length", &DataTableRequest::Length),
        binding::Field("Search", "search", &DataTableRequest::Search),
        binding::Field("Order", "order", &DataTableRequest::Order),
        binding::Field("Columns", "columns", &DataTableRequest::Columns),
        binding::Field("AdditionalFilter", "additional_filter", &DataTableRequest::AdditionalFilter));
  }
};

// Binds and validates a listing body. The error is the binder's text; a
// listing handler answers any failure with kRequestFormatInvalid.
Result<DataTableRequest> BindRequest(std::string_view body);

}  // namespace datatable
