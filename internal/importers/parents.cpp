#include "internal/importers/parents.h"

#include "internal/importers/text.h"
#include "internal/usecases/tenant.h"

namespace importers {

std::optional<std::string> ParentLookup::FirstId(const char* table, std::string_view name,
                                                 const char* parent_condition, const std::string* parent_id) {
  const std::string upper = Upper(name);
  std::string key = std::string(table) + '\n' + upper + '\n';
  if (parent_id != nullptr) key += *parent_id;
  if (auto known = found_.find(key); known != found_.end()) return known->second;

  auto slave = helper_->GetDB("slave");
  if (!slave) return std::nullopt;
  auto q = slave->Table(table).Select("id").Where("UPPER(name) = ?", upper);
  if (parent_condition != nullptr) q.Where(parent_condition, *parent_id);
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

std::optional<std::string> ParentLookup::Province(std::string_view name) {
  return FirstId("province", name, nullptr, nullptr);
}

std::optional<std::string> ParentLookup::City(std::string_view name, const std::string& province_id) {
  return FirstId("city", name, "province_id = ?", &province_id);
}

std::optional<std::string> ParentLookup::District(std::string_view name, const std::string& city_id) {
  return FirstId("district", name, "city_id = ?", &city_id);
}

std::optional<std::string> ParentLookup::Subdistrict(std::string_view name, const std::string& district_id) {
  return FirstId("subdistrict", name, "district_id = ?", &district_id);
}

void ScopeReach(sql::Query& q, const std::optional<std::string>& row_merchant,
                std::initializer_list<std::string_view> tables) {
  for (std::string_view table : tables) {
    usecases::Tenant::ScopeReach(q, row_merchant, std::string(table) + ".merchant_id");
  }
}

}  // namespace importers
