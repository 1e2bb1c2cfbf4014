#include "internal/usecases/cascade.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <variant>

#include "internal/database/database.h"

namespace usecases {

CascadeRules CascadeMap;
std::shared_mutex CascadeMapMu;

namespace {

// Every foreign key of the schema "public": the referencing table and column,
// the referenced table and column, and the delete rule.
constexpr std::string_view kForeignKeysQuery =
    "SELECT tc.table_name AS source_table, kcu.column_name AS source_column, "
    "ccu.table_name AS target_table, ccu.column_name AS target_column, rc.delete_rule "
    "FROM information_schema.table_constraints AS tc "
    "JOIN information_schema.key_column_usage AS kcu "
    "ON tc.constraint_name = kcu.constraint_name AND tc.table_schema = kcu.table_schema "
    "JOIN information_schema.constraint_column_usage AS ccu "
    "ON ccu.constraint_name = tc.constraint_name AND ccu.table_schema = tc.table_schema "
    "JOIN information_schema.referential_constraints AS rc "
    "ON rc.constraint_name = tc.constraint_name AND rc.constraint_schema = tc.table_schema "
    "WHERE tc.constraint_type = 'FOREIGN KEY' AND tc.table_schema = 'public' "
    "ORDER BY tc.table_name";

// The five columns of a catalogue row; nothing when one is NULL or not text.
std::optional<ForeignKeyInfo> ReadForeignKey(const sql::Row& row) {
  auto source_table = sql::Get<std::string>(row, "source_table");
  auto source_column = sql::Get<std::string>(row, "source_column");
  auto target_table = sql::Get<std::string>(row, "target_table");
  auto target_column = sql::Get<std::string>(row, "target_column");
  auto delete_rule = sql::Get<std::string>(row, "delete_rule");
  if (!source_table || !source_column || !target_table || !target_column || !delete_rule) return std::nullopt;
  return ForeignKeyInfo{*source_table, *source_column, *target_table, *target_column, *delete_rule};
}

// A column value as the capture stores it, keeping its database type.
struct CapturedValue {
  json::Map operator()(std::monostate) const { return nullptr; }
  json::Map operator()(const std::string& v) const { return v; }
  json::Map operator()(int64_t v) const { return v; }
  json::Map operator()(double v) const { return v; }
  json::Map operator()(bool v) const { return v; }
  // Stored wall-clock values carry no zone; they are written marked "Z".
  json::Map operator()(const sql::Timestamp& v) const { return json::FormatRFC3339(v.micros, 0); }
  json::Map operator()(const sql::JsonText& v) const { return v.text; }
};

json::Map CapturedRecord(const sql::Row& row) {
  json::Map record = json::Map::object();
  for (size_t i = 0; i < row.columns.size(); ++i) record[row.columns[i]] = std::visit(CapturedValue{}, row.values[i]);
  return record;
}

// The values under `key` usable as ids: text as it is, numbers without
// decimals; anything else is skipped.
std::vector<std::string> extractIDs(const std::vector<sql::Row>& records, std::string_view key) {
  std::vector<std::string> ids;
  for (const sql::Row& record : records) {
    const sql::Value& value = record[key];
    if (const auto* text = std::get_if<std::string>(&value)) {
      ids.push_back(*text);
    } else if (const auto* real = std::get_if<double>(&value)) {
      char digits[400];
      std::snprintf(digits, sizeof digits, "%.0f", *real);
      ids.emplace_back(digits);
    } else if (const auto* whole = std::get_if<int64_t>(&value)) {
      ids.push_back(std::to_string(*whole));
    }
  }
  return ids;
}

std::string VisitedKey(const CascadeRule& rule, const std::vector<std::string>& ids) {
  std::string key = rule.Table + "." + rule.FKColumn + ":";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) key += ",";
    key += ids[i];
  }
  return key;
}

// One capture: the depth-first walk over the rule table, which the caller
// holds locked for reading.
class CascadeWalk {
 public:
  CascadeWalk(sql::Tx& tx, const CascadeRules& rules) : tx_(tx), rules_(rules) {}

  // Each rule (child table and referencing column) is read once per id set:
  // the visited keys end cycles and self-references. A child table that
  // references the parent through two columns (a tariff's source and
  // destination) is read through both, since the delete takes the rows of
  // either with it.
  void Walk(std::string_view table, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    auto found = rules_.find(table);
    if (found == rules_.end()) return;
    for (const CascadeRule& rule : found->second) {
      if (!visited_.insert(VisitedKey(rule, ids)).second) continue;
      auto rows = tx_.Table(rule.Table).WhereIn(rule.FKColumn, sql::List(ids)).Rows();
      if (!rows || rows->empty()) continue;
      CascadeGroup group{rule.Table, rule.FKColumn, rule.DeleteRule, {}};
      group.Records.reserve(rows->size());
      for (const sql::Row& row : *rows) group.Records.push_back(CapturedRecord(row));
      groups_.push_back(std::move(group));
      Walk(rule.Table, extractIDs(*rows, "id"));
    }
  }

  std::vector<CascadeGroup> TakeGroups() { return std::move(groups_); }

 private:
  sql::Tx& tx_;
  const CascadeRules& rules_;
  std::set<std::string> visited_;
  std::vector<CascadeGroup> groups_;
};

}  // namespace

Status LoadCascadeRules(sql::Pool& db) {
  auto rows = db.Raw(kForeignKeysQuery);
  if (!rows) return Err("failed to query FK constraints: " + rows.message());
  CascadeRules rules;
  for (const sql::Row& row : *rows) {
    auto fk = ReadForeignKey(row);
    if (!fk) continue;
    rules[fk->TargetTable].push_back(CascadeRule{fk->SourceTable, fk->SourceColumn, fk->DeleteRule});
  }
  std::unique_lock lock(CascadeMapMu);
  CascadeMap = std::move(rules);
  return {};
}

void LoadCascadeRulesAtStartup(const helpers::HelperInterface& helper) {
  logger::LogPtr log = helper.Log();
  std::shared_ptr<sql::Pool> master = helper.GetDB(database::kMaster);
  Status loaded = master ? LoadCascadeRules(*master) : Status(Err("no \"master\" database connection"));
  if (!log) return;
  if (loaded) {
    log->Info("Cascade rules loaded from database");
  } else {
    log->Error("failed to load cascade rules", {logger::ErrorText("error", loaded.message())});
  }
}

std::vector<CascadeGroup> CaptureCascade(sql::Tx& tx, std::string_view table_name, std::string_view record_id) {
  std::shared_lock lock(CascadeMapMu);
  CascadeWalk walk(tx, CascadeMap);
  walk.Walk(table_name, {std::string(record_id)});
  return walk.TakeGroups();
}

}  // namespace usecases
