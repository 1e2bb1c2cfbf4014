#pragma once
// The foreign-key rule table of the activity log and the capture of the rows a
// delete takes with it. The rules are read once from the database catalogue;
// a capture follows them from the deleted row down through every table that
// references it, collecting the dependent rows so that they can be put back.
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/helpers/helpers.h"
#include "pkg/json/json.h"
#include "pkg/result/result.h"
#include "pkg/sql/pool.h"
#include "pkg/sql/tx.h"

namespace usecases {

// One referencing column of one child table.
struct CascadeRule {
  std::string Table;
  std::string FKColumn;
  // The foreign key's delete rule as the catalogue names it ("CASCADE", "NO ACTION", ...).
  std::string DeleteRule;

  bool operator==(const CascadeRule&) const = default;
};

// One foreign-key constraint as the catalogue reports it.
struct ForeignKeyInfo {
  std::string SourceTable;
  std::string SourceColumn;
  std::string TargetTable;
  std::string TargetColumn;
  std::string DeleteRule;
};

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

// Referenced (parent) table -> the rules of the tables that reference it, in
// the order of the referencing table's name.
using CascadeRules = std::map<std::string, std::vector<CascadeRule>, std::less<>>;

// The process-wide rule table, empty until the first successful load. A load
// swaps in a new table under the write lock; a capture holds the read lock
// for its whole walk.
extern CascadeRules CascadeMap;
extern std::shared_mutex CascadeMapMu;

// Reads the foreign keys of the schema "public" from the catalogue and
// replaces CascadeMap with them. Catalogue rows holding a NULL are skipped.
Status LoadCascadeRules(sql::Pool& db);

// Start-up: loads the rules from the "master" pool and logs the outcome to the
// application log; a failure leaves the table as it was and is not fatal.
void LoadCascadeRulesAtStartup(const helpers::HelperInterface& helper);

// Every row that references the row `record_id` of `table_name`, directly or
// through other captured rows, read inside `tx`, depth-first: each group comes
// before the groups found beneath it. A read that fails or finds nothing
// yields no group and is not reported.
std::vector<CascadeGroup> CaptureCascade(sql::Tx& tx, std::string_view table_name, std::string_view record_id);

}  // namespace usecases
