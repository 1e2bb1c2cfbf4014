#pragma once
// The parent lookups of the area rows: by upper-cased name within the parent
// found one level up, first row by id, among the rows that an imported row
// may name (the shared rows and the importing merchant's; for the
// super-administrator, whose rows are shared, the shared rows only). A
// failed query counts as not found.
//
// What a lookup found (or that it found nothing) is remembered until Forget,
// which the handler calls as each batch is written: the rows of one batch
// that name the same parents are looked up once, not once per row.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pkg/helpers/helpers.h"

namespace importers {

class ParentLookup {
 public:
  // `row_merchant`: the merchant the imported rows are written with; it must
  // outlive the lookup.
  ParentLookup(helpers::HelperPtr helper, const std::optional<std::string>& row_merchant)
      : helper_(std::move(helper)), row_merchant_(row_merchant) {}

  std::optional<std::string> Province(std::string_view name);
  std::optional<std::string> City(std::string_view name, const std::string& province_id);
  std::optional<std::string> District(std::string_view name, const std::string& city_id);
  std::optional<std::string> Subdistrict(std::string_view name, const std::string& district_id);
  // Drops what the lookups found so far.
  void Forget() { found_.clear(); }

 private:
  std::optional<std::string> FirstId(const char* table, std::string_view name, const char* parent_condition,
                                     const std::string* parent_id);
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
