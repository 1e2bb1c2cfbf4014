#pragma once
// The parent lookups of the area rows: by upper-cased name within the parent
// found one level up, first row by id, any merchant. A failed query counts
// as not found.
#include <optional>
#include <string>
#include <string_view>

#include "pkg/helpers/helpers.h"

namespace importers {

class ParentLookup {
 public:
  explicit ParentLookup(const helpers::HelperInterface& helper) : helper_(helper) {}

  std::optional<std::string> Province(std::string_view name) const;
  std::optional<std::string> City(std::string_view name, const std::string& province_id) const;
  std::optional<std::string> District(std::string_view name, const std::string& city_id) const;
  std::optional<std::string> Subdistrict(std::string_view name, const std::string& district_id) const;

 private:
  std::optional<std::string> FirstId(const char* table, std::string_view name, const char* parent_condition,
                                     const std::string* parent_id) const;
  const helpers::HelperInterface& helper_;
};

// The count query of a duplicate test: a row is a duplicate when the count is
// above 0; a failed query counts as none.
bool Exists(sql::Query query);

}  // namespace importers
