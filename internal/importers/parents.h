#pragma once
// The parent lookups of the area rows: by upper-cased name within the parent
// found one level up, first row by id, among the rows that an imported row
// may name (the shared rows and the importing merchant's; for the
// super-administrator, whose rows are shared, the shared rows only). A
// failed query counts as not found.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/helpers/helpers.h"

namespace importers {

class ParentLookup {
 public:
  // `row_merchant`: the merchant the imported rows are written with.
  ParentLookup(const helpers::HelperInterface& helper, const std::optional<std::string>& row_merchant)
      : helper_(helper), row_merchant_(row_merchant) {}

  std::optional<std::string> Province(std::string_view name) const;
  std::optional<std::string> City(std::string_view name, const std::string& province_id) const;
  std::optional<std::string> District(std::string_view name, const std::string& city_id) const;
  std::optional<std::string> Subdistrict(std::string_view name, const std::string& district_id) const;

 private:
  std::optional<std::string> FirstId(const char* table, std::string_view name, const char* parent_condition,
                                     const std::string* parent_id) const;
  const helpers::HelperInterface& helper_;
  const std::optional<std::string>& row_merchant_;
};

// Keeps the rows of each of `tables` (joined in `q`) to those a row of
// `row_merchant` may name, so a duplicate test sees no other tenant's rows.
void ScopeReach(sql::Query& q, const std::optional<std::string>& row_merchant,
                std::initializer_list<std::string_view> tables);

// The count query of a duplicate test: a row is a duplicate when the count is
// above 0; the query's error when it fails.
Result<bool> Exists(sql::Query query);

}  // namespace importers
