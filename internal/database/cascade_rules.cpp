#include "internal/database/cascade_rules.h"

#include <optional>
#include <string_view>

namespace database {
namespace {

// Every foreign key of the schema "public": the referencing table and column,
// the referenced table and column, and the delete rule.
constexpr std::string_view kForeignKeysQuery =
    "SELECT tc.table_name AS source_table, kcu.column_name AS source_column, "
    "ccu.table_name AS target_table, rc.delete_rule "
    "FROM information_schema.table_constraints AS tc "
    "JOIN information_schema.key_column_usage AS kcu "
    "ON tc.constraint_name = kcu.constraint_name AND tc.table_schema = kcu.table_schema "
    "JOIN information_schema.constraint_column_usage AS ccu "
    "ON ccu.constraint_name = tc.constraint_name AND ccu.table_schema = tc.table_schema "
    "JOIN information_schema.referential_constraints AS rc "
    "ON rc.constraint_name = tc.constraint_name AND rc.constraint_schema = tc.table_schema "
    "WHERE tc.constraint_type = 'FOREIGN KEY' AND tc.table_schema = 'public' "
    "ORDER BY tc.table_name";

}  // namespace

Result<CascadeRules> ReadCascadeRules(sql::Executor& db) {
  auto rows = db.Raw(kForeignKeysQuery);
  if (!rows) return Err("failed to query FK constraints: " + rows.message());
  CascadeRules rules;
  for (const sql::Row& row : *rows) {
    auto source_table = sql::Get<std::string>(row, "source_table");
    auto source_column = sql::Get<std::string>(row, "source_column");
    auto target_table = sql::Get<std::string>(row, "target_table");
    auto delete_rule = sql::Get<std::string>(row, "delete_rule");
    if (!source_table || !source_column || !target_table || !delete_rule) continue;
    rules[*target_table].push_back(CascadeRule{*source_table, *source_column, *delete_rule});
  }
  return rules;
}

}  // namespace database
