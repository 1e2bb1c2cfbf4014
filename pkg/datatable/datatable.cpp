#include "pkg/datatable/datatable.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <unordered_set>
#include <utility>

#include "pkg/datatable/values.h"

namespace datatable {
namespace {

// "<field> AS <alias>" for every configured column, in configuration order.
std::string SelectList(const std::vector<DataTableColDef>& coldef) {
  std::string list;
  for (const DataTableColDef& col : coldef) {
    if (!list.empty()) list += ", ";
    list += col.Field + " AS " + col.Alias;
  }
  return list;
}

// One OR group matching the search text anywhere in the text form of every
// configured column that a searchable request column names; nothing when no
// column qualifies. Each configured column is searched once however often the
// request names it, so the group is bounded by the configuration.
bool AddSearch(sql::Query& query, const DataTableRequest& req, const std::vector<DataTableColDef>& coldef) {
  if (req.Search.Value.empty()) return false;
  const std::string pattern = "%" + req.Search.Value + "%";
  std::vector<bool> searched(coldef.size(), false);
  sql::AnyOf group;
  for (const DatatableColumnConfig& column : req.Columns) {
    if (!column.Searchable) continue;
    for (size_t i = 0; i < coldef.size(); ++i) {
      if (searched[i] || coldef[i].Alias != column.Data) continue;
      searched[i] = true;
      group.Or(coldef[i].Field + "::TEXT ILIKE ?", pattern);
    }
  }
  query.Where(group);
  return !group.Empty();
}

// The direction of a sort entry: its upper-cased text when allowed, else ASC.
std::string_view Direction(std::string dir) {
  std::transform(dir.begin(), dir.end(), dir.begin(), [](unsigned char c) { return std::toupper(c); });
  const auto allowed = std::find(allowedDirections.begin(), allowedDirections.end(), dir);
  return allowed != allowedDirections.end() ? *allowed : allowedDirections.front();
}

// Sort items for the entries that name a column the request marks orderable.
// A column already sorted by an earlier entry keeps that place and direction
// (a repeated sort item changes nothing), so there is at most one item per
// configured column whatever the request holds.
void AddSorting(sql::Query& query, const DataTableRequest& req, const std::vector<DataTableColDef>& coldef) {
  std::unordered_set<std::string_view> orderable;
  for (const DatatableColumnConfig& column : req.Columns) {
    if (column.Orderable) orderable.insert(column.Data);
  }
  std::vector<bool> sorted(coldef.size(), false);
  size_t remaining = coldef.size();
  for (const DatatableOrderQuery& entry : req.Order) {
    if (remaining == 0) break;
    if (!orderable.contains(entry.Column)) continue;
    for (size_t i = 0; i < coldef.size(); ++i) {
      if (sorted[i] || coldef[i].Alias != entry.Column) continue;
      sorted[i] = true;
      --remaining;
      query.Order(coldef[i].Field + " " + std::string(Direction(entry.Dir)));
    }
  }
}

// Exact-match conditions for the filter keys that are configured aliases;
// whether there was any.
bool AddFilters(sql::Query& query, const DataTableRequest& req, const std::vector<DataTableColDef>& coldef) {
  bool added = false;
  for (const auto& [alias, value] : req.AdditionalFilter.items()) {
    for (const DataTableColDef& col : coldef) {
      if (col.Alias != alias) continue;
      query.Where(col.Field + "=?", FilterValue(value));
      added = true;
    }
  }
  return added;
}

// (start - 1) * length rows to skip, none for start 0 or a product of 0 or
// less; computed wide so that no request can overflow it, and capped at what
// OFFSET accepts.
int64_t RowsToSkip(int64_t start, int64_t length) {
  if (start == 0) return 0;
  const __int128 skip = (static_cast<__int128>(start) - 1) * length;
  return static_cast<int64_t>(std::clamp<__int128>(skip, 0, std::numeric_limits<int64_t>::max()));
}

// A result row as an object keyed by the configured aliases (the select list
// has the configured columns in order), values moved out of the row.
json::Map RowObject(sql::Row&& row, const std::vector<DataTableColDef>& coldef) {
  json::Map object = json::Map::object();
  for (size_t i = 0; i < coldef.size(); ++i) {
    object[coldef[i].Alias] = i < row.values.size() ? CellValue(std::move(row.values[i])) : json::Map();
  }
  return object;
}

void ApplyFormatters(json::Map& row, const std::vector<DataTableColDef>& coldef) {
  for (const DataTableColDef& col : coldef) {
    if (!col.Formatter) continue;
    json::Map formatted(col.Formatter(row, json::Value(row[col.Alias])));
    row[col.Alias] = std::move(formatted);
  }
}

// The statements of a listing: its counts and its page.
struct Plan {
  std::vector<sql::Statement> counts;  // the total, then the filtered count when there is one
  sql::Query page;
};

Plan PlanOf(const sql::Query& base, const std::optional<sql::Statement>& total, const DataTableRequest& req,
            const std::vector<DataTableColDef>& coldef) {
  Plan plan{{total.value_or(base.CountStatement())}, base};
  sql::Query& query = plan.page;
  query.Select(SelectList(coldef));
  const bool searched = AddSearch(query, req, coldef);
  AddSorting(query, req, coldef);
  const bool filtered_by_value = AddFilters(query, req, coldef);

  // Without a search or a filter the filtered rows are all the rows: the
  // second count would only repeat the first.
  if (searched || filtered_by_value) plan.counts.push_back(query.CountStatement());

  // The base table's id ends the sort: without it, rows whose sort items
  // tie could repeat or be skipped from one page to the next.
  query.OrderById().Limit(req.Length).Offset(RowsToSkip(req.Start, req.Length));
  return plan;
}

// Hands the counts of the first `counted` outcomes to the sink; whether it
// wants the rows.
Result<bool> GiveCounts(const std::vector<sql::Outcome>& outcomes, size_t counted, PageSink& sink) {
  auto total = sql::Query::CountIn(outcomes.front());
  if (!total) return total.error();
  Result<int64_t> filtered = *total;
  if (counted > 1) filtered = sql::Query::CountIn(outcomes[1]);
  if (!filtered) return filtered.error();
  return sink.Counts(*total, *filtered);
}

// Hands the rows to the sink, each as its object with the formatters
// applied; false once the sink stops.
bool GiveRows(std::vector<sql::Row>& rows, const std::vector<DataTableColDef>& coldef, PageSink& sink) {
  for (sql::Row& row : rows) {
    json::Map object = RowObject(std::move(row), coldef);
    ApplyFormatters(object, coldef);
    if (!sink.Row(std::move(object))) return false;
  }
  return true;
}

}  // namespace

bool IsLongPage(const DataTableRequest& request) { return request.Length < 0 || request.Length > kLongPageRows; }

Datatable::Datatable(sql::Query db, DataTableRequest table_request, std::optional<sql::Statement> total)
    : DB(std::move(db)), Req(std::move(table_request)), Total(std::move(total)) {}

Status Datatable::Render(const std::vector<DataTableColDef>& coldef, PageSink& sink) {
  Plan plan = PlanOf(DB, Total, Req, coldef);
  const size_t counted = plan.counts.size();

  if (!IsLongPage(Req)) {
    // The counts and the page in one round trip.
    std::vector<sql::Statement> statements = std::move(plan.counts);
    statements.push_back(plan.page.RowsStatement());
    auto outcomes = DB.On().RunAll(statements);
    if (!outcomes) return outcomes.error();
    auto wanted = GiveCounts(*outcomes, counted, sink);
    if (!wanted) return wanted.error();
    if (*wanted) GiveRows(outcomes->back().rows, coldef, sink);
    return {};
  }

  return DB.On().InSnapshot([&](sql::Executor& snapshot) -> Status {
    auto outcomes = snapshot.RunAll(plan.counts);
    if (!outcomes) return outcomes.error();
    auto wanted = GiveCounts(*outcomes, counted, sink);
    if (!wanted) return wanted.error();
    if (!*wanted) return {};
    return plan.page.Over(snapshot).EachBatch(static_cast<size_t>(kLongPageRows), [&](std::vector<sql::Row>& batch) {
      return GiveRows(batch, coldef, sink);
    });
  });
}

std::unique_ptr<DatatableInterface> NewDatatable(sql::Query db, DataTableRequest table_request,
                                                 std::optional<sql::Statement> total) {
  return std::make_unique<Datatable>(std::move(db), std::move(table_request), std::move(total));
}

}  // namespace datatable
