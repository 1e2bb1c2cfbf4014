#pragma once
// The foreign-key rules of the schema as the activity log follows them: for
// each referenced (parent) table, the child tables and columns that reference
// it with their delete rules. Read from the catalogue of the "master" server
// whenever the pools (re)connect, so that they always describe the database
// the service writes to, and swapped in as a whole.
//
//   auto rules = db.GetCascadeRules();          // never null; empty before a load
//   for (const CascadeRule& rule : (*rules)["province"]) ...
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pkg/result/result.h"
#include "pkg/sql/query.h"

namespace database {

// One referencing column of one child table.
struct CascadeRule {
  std::string Table;
  std::string FKColumn;
  // The foreign key's delete rule as the catalogue names it ("CASCADE", "NO ACTION", ...).
  std::string DeleteRule;

  bool operator==(const CascadeRule&) const = default;
};

// Referenced (parent) table -> the rules of the tables that reference it, in
// the order of the referencing table's name.
using CascadeRules = std::map<std::string, std::vector<CascadeRule>, std::less<>>;

// Every foreign key of the schema "public" from the catalogue; catalogue rows
// holding a NULL are skipped.
Result<CascadeRules> ReadCascadeRules(sql::Executor& db);

// The rules as last loaded, replaced whole: a reader keeps the table it took
// for as long as it needs it, while a load swaps in the next one.
class CascadeRuleTable {
 public:
  std::shared_ptr<const CascadeRules> Current() const { return rules_.load(); }
  void Replace(CascadeRules rules) { rules_.store(std::make_shared<const CascadeRules>(std::move(rules))); }

 private:
  std::atomic<std::shared_ptr<const CascadeRules>> rules_{std::make_shared<const CascadeRules>()};
};

}  // namespace database
