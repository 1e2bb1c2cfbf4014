/*
 * Checks a row's references by turning them into one id lookup per table, all run together. Ids
 * are first grouped by table, the scoped lookups then run, and the ids that come back are
 * collected. A last pass over the references in the caller's order finds the first one not among
 * them. With nothing named, no read happens.
 */
#include "internal/usecases/references.h"

#include <algorithm>
#include <set>
#include <utility>

#include "internal/usecases/tenant.h"

namespace usecases {
namespace {

bool Names(const Reference& reference) { return reference.id && !reference.id->empty(); }

}  // namespace

Status CheckReferences(sql::Executor& db, const References& references,
                       const std::optional<std::string>& row_merchant) {
  // The ids asked of each table, each once, tables in their first
  // reference's order.
  std::vector<std::pair<std::string_view, std::vector<std::string>>> asked;
  // Holds views into `references`, which outlives them; two references to city "A" put "A" in the
  // lookup once.
  std::set<std::pair<std::string_view, std::string_view>> listed;
  for (const Reference& reference : references) {
    if (!Names(reference) || !listed.emplace(reference.table, *reference.id).second) continue;
    auto table = std::find_if(asked.begin(), asked.end(), [&](const auto& t) { return t.first == reference.table; });
    if (table == asked.end()) table = asked.insert(asked.end(), {reference.table, {}});
    table->second.push_back(*reference.id);
  }
  if (asked.empty()) return {};

  std::vector<sql::Statement> statements;
  statements.reserve(asked.size());
  for (const auto& [table, ids] : asked) {
    auto q = db.Table(std::string(table)).Select("id").WhereIn("id", sql::List(ids));
    Tenant::ScopeReach(q, row_merchant);
    statements.push_back(q.RowsStatement());
  }
  auto outcomes = db.RunAll(statements);
  if (!outcomes) return outcomes.error();

  std::set<std::pair<std::string_view, std::string>> found;
  // Outcome i answers table i, since the statements were built in the order of `asked`.
  for (size_t i = 0; i < asked.size(); ++i) {
    for (const sql::Row& row : (*outcomes)[i].rows) {
      if (auto id = sql::Get<std::string>(row, "id")) found.emplace(asked[i].first, std::move(*id));
    }
  }
  for (const Reference& reference : references) {
    if (Names(reference) && !found.contains({reference.table, *reference.id})) {
      return Err(ErrorKind::kInvalid, std::string(reference.name) + " not found");
    }
  }
  return {};
}

}  // namespace usecases
