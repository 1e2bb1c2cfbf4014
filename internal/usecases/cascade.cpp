#include "internal/usecases/cascade.h"

#include <cstdio>
#include <set>
#include <utility>
#include <variant>

namespace usecases {
namespace {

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

// One capture: the depth-first walk over the rule table.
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

std::vector<CascadeGroup> CaptureCascade(sql::Tx& tx, const CascadeRules& rules, std::string_view table_name,
                                         std::string_view record_id) {
  CascadeWalk walk(tx, rules);
  walk.Walk(table_name, {std::string(record_id)});
  return walk.TakeGroups();
}

}  // namespace usecases
