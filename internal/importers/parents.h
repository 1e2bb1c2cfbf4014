#pragma once
// The parent lookups of the area rows: by upper-cased name within the parent
// found one level up, first row by id, among the rows that an imported row
// may name (the shared rows and the importing merchant's; for the
// super-administrator, whose rows are shared, the shared rows only). A
// failed query counts as not found.
//
// LookAhead takes the parent names of the rows about to be validated (up to
// a batch's worth) and looks them all up in one query per level; what it
// found, or that it found nothing, answers the lookups of those rows until
// the next LookAhead. A lookup it did not make (or whose query failed) is
// made alone, and remembered as well.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pkg/helpers/helpers.h"

namespace importers {

class ParentLookup {
 public:
  // The parent names of one row, from the province down, as trimmed (an
  // empty name is looked up for no row).
  using Names = std::vector<std::string>;

  // `row_merchant`: the merchant the imported rows are written with; it must
  // outlive the lookup.
  ParentLookup(helpers::HelperPtr helper, const std::optional<std::string>& row_merchant)
      : helper_(std::move(helper)), row_merchant_(row_merchant) {}

  std::optional<std::string> Province(std::string_view name);
  std::optional<std::string> City(std::string_view name, const std::string& province_id);
  std::optional<std::string> District(std::string_view name, const std::string& city_id);
  std::optional<std::string> Subdistrict(std::string_view name, const std::string& district_id);
  // Forgets what the lookups found so far and looks up the parents that
  // `rows` name (each row's names as deep as they go, up to four levels).
  void LookAhead(const std::vector<Names>& rows);

 private:
  struct Level {
    const char* table;
    const char* parent_column;  // none for the province
  };
  static const Level kLevels[4];
  static std::string Key(const Level& level, const std::string& upper_name, const std::string& parent_id);
  // One level's lookups of the names (upper-cased) within the parents (none
  // for the province) in one query, remembered; false when it failed.
  bool Find(const Level& level, const std::vector<std::string>& names, const std::vector<std::string>& parent_ids,
            const std::vector<std::pair<std::string, std::string>>& asked);
  std::optional<std::string> FirstId(const Level& level, std::string_view name, const std::string& parent_id);
  helpers::HelperPtr helper_;
  const std::optional<std::string>& row_merchant_;
  // By table, upper-cased name and parent id: the id found, or none.
  std::unordered_map<std::string, std::optional<std::string>> found_;
};

// Keeps the rows of each of `tables` (joined in `q`) to those a row of
// `row_merchant` may name, so a duplicate test sees no other tenant's rows.
void ScopeReach(sql::Query& q, const std::optional<std::string>& row_merchant,
                std::initializer_list<std::string_view> tables);

}  // namespace importers
