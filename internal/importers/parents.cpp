/*
 * Resolves area names to ids level by level, with found_ as the memory shared by bulk and single
 * lookups. LookAhead fills it through Find, one level at a time, since the ids found at one level
 * are the parents asked for at the next. Province, City, District and Subdistrict go through
 * FirstId, which reads found_ first and queries only for a key that is missing. Both paths build
 * their keys with Key from upper-cased names, so they must agree on its form.
 */
#include "internal/importers/parents.h"

#include <set>

#include "internal/importers/text.h"
#include "internal/usecases/tenant.h"

namespace importers {

// The order matters: LookAhead uses the index as depth into a row's names, and the four public
// lookups pick their level by number.
const ParentLookup::Level ParentLookup::kLevels[4] = {
    {"province", nullptr}, {"city", "province_id"}, {"district", "city_id"}, {"subdistrict", "district_id"}};

std::string ParentLookup::Key(const Level& level, const std::string& upper_name, const std::string& parent_id) {
  return std::string(level.table) + '\n' + upper_name + '\n' + parent_id;
}

std::optional<std::string> ParentLookup::FirstId(const Level& level, std::string_view name,
                                                 const std::string& parent_id) {
  const std::string upper = Upper(name);
  std::string key = Key(level, upper, parent_id);
  // A remembered "not found" is returned here too, without another query.
  if (auto known = found_.find(key); known != found_.end()) return known->second;

  auto slave = helper_->GetDB("slave");
  if (!slave) return std::nullopt;
  auto q = slave->Table(level.table).Select("id").Where("UPPER(name) = ?", upper);
  if (level.parent_column != nullptr) q.Where(std::string(level.parent_column) + " = ?", parent_id);
  usecases::Tenant::ScopeReach(q, row_merchant_);
  auto row = q.FirstRow();
  if (!row) {
    // Only an answer is remembered; a query that failed is made again.
    if (row.kind() == ErrorKind::kNotFound) found_.emplace(std::move(key), std::nullopt);
    return std::nullopt;
  }
  auto id = sql::Get<std::string>(*row, "id");
  found_.emplace(std::move(key), id);
  return id;
}

bool ParentLookup::Find(const Level& level, const std::vector<std::string>& names,
                        const std::vector<std::string>& parent_ids,
                        const std::vector<std::pair<std::string, std::string>>& asked) {
  auto slave = helper_->GetDB("slave");
  if (!slave) return false;
  // The first row by id of each name within each parent: the row a lookup
  // of that name within that parent finds.
  auto q = slave->Table(level.table).Where("UPPER(name) IN ?", sql::List(names));
  q.Order("UPPER(name)");
  if (level.parent_column != nullptr) {
    const std::string parent = level.parent_column;
    q.Select("DISTINCT ON (UPPER(name), " + parent + ") UPPER(name) AS looked_up, " + parent + " AS parent, id")
        .Where(parent + " IN ?", sql::List(parent_ids))
        .Order(parent);
  } else {
    q.Select("DISTINCT ON (UPPER(name)) UPPER(name) AS looked_up, id");
  }
  usecases::Tenant::ScopeReach(q, row_merchant_);
  // PostgreSQL wants the DISTINCT ON expressions first in the ORDER BY, so id comes last and makes
  // the lowest id the row kept.
  q.Order("id");
  auto rows = q.Rows();
  if (!rows) return false;
  for (const sql::Row& row : *rows) {
    found_.insert_or_assign(Key(level, sql::Get<std::string>(row, "looked_up").value_or(""),
                                sql::Get<std::string>(row, "parent").value_or("")),
                            sql::Get<std::string>(row, "id"));
  }
  // Leaves the ids just found alone and marks the other asked pairs as not found. After this each
  // asked pair has an entry, which the at() in LookAhead relies on.
  for (const auto& [name, parent_id] : asked) found_.try_emplace(Key(level, name, parent_id), std::nullopt);
  return true;
}

void ParentLookup::LookAhead(const std::vector<Names>& rows) {
  found_.clear();
  // The parent found one level up for each row ("" above the province);
  // none once a level has found nothing for it.
  std::vector<std::optional<std::string>> parents(rows.size(), std::string());
  for (size_t depth = 0; depth < std::size(kLevels); ++depth) {
    const Level& level = kLevels[depth];
    std::set<std::string> names;
    std::set<std::string> parent_ids;
    std::set<std::pair<std::string, std::string>> asked;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!parents[i] || depth >= rows[i].size() || rows[i][depth].empty()) {
        parents[i].reset();
        continue;
      }
      const std::string upper = Upper(rows[i][depth]);
      names.insert(upper);
      parent_ids.insert(*parents[i]);
      asked.emplace(upper, *parents[i]);
    }
    // No row has a usable name under a known parent, so deeper levels have nothing to ask.
    if (asked.empty()) return;
    if (!Find(level, {names.begin(), names.end()}, {parent_ids.begin(), parent_ids.end()},
              {asked.begin(), asked.end()})) {
      return;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
      // A name that was not found empties the row's parent, and the row drops out of the levels
      // below.
      if (parents[i]) parents[i] = found_.at(Key(level, Upper(rows[i][depth]), *parents[i]));
    }
  }
}

std::optional<std::string> ParentLookup::Province(std::string_view name) { return FirstId(kLevels[0], name, ""); }

std::optional<std::string> ParentLookup::City(std::string_view name, const std::string& province_id) {
  return FirstId(kLevels[1], name, province_id);
}

std::optional<std::string> ParentLookup::District(std::string_view name, const std::string& city_id) {
  return FirstId(kLevels[2], name, city_id);
}

std::optional<std::string> ParentLookup::Subdistrict(std::string_view name, const std::string& district_id) {
  return FirstId(kLevels[3], name, district_id);
}

void ScopeReach(sql::Query& q, const std::optional<std::string>& row_merchant,
                std::initializer_list<std::string_view> tables) {
  for (std::string_view table : tables) {
    // The column is qualified by its table because a bare merchant_id would be ambiguous in a
    // join.
    usecases::Tenant::ScopeReach(q, row_merchant, std::string(table) + ".merchant_id");
  }
}

}  // namespace importers
