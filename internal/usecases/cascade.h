#pragma once
// The capture of the rows a delete takes with it: a capture follows the
// database's foreign-key rules (database::CascadeRules, read by the database
// registry) from the deleted row down through every table that references it,
// collecting the dependent rows so that they can be put back.
#include <string>
#include <string_view>
#include <vector>

#include "internal/database/cascade_rules.h"
#include "pkg/json/json.h"
#include "pkg/result/result.h"
#include "pkg/sql/pool.h"
#include "pkg/sql/tx.h"

namespace usecases {

using database::CascadeRule;
using database::CascadeRules;

// The rows of one child table captured through one rule. Each record maps the
// column names of the row to their values (text, numbers, booleans, null, and
// timestamps as RFC 3339 text marked "Z").
struct CascadeGroup {
  std::string Table;
  std::string FKColumn;
  std::string DeleteRule;
  std::vector<json::Map> Records;

  bool operator==(const CascadeGroup&) const = default;
};

// The stored form: an array of {"table", "fk_column", "delete_rule", "records"}.
json::Value CascadeGroupsToJSON(const std::vector<CascadeGroup>& groups);
// The inverse, for entries read back from the log. Null gives no groups;
// members missing or null keep their empty value; a member of the wrong JSON
// type is an error naming it.
Result<std::vector<CascadeGroup>> CascadeGroupsFromJSON(const json::Value& value);

// Every row that references the row `record_id` of `table_name`, directly or
// through other captured rows, read inside `tx`, depth-first: each group comes
// before the groups found beneath it. A read that fails or finds nothing
// yields no group and is not reported.
std::vector<CascadeGroup> CaptureCascade(sql::Tx& tx, const CascadeRules& rules, std::string_view table_name,
                                         std::string_view record_id);

}  // namespace usecases
