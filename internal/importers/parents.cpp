#include "internal/importers/parents.h"

#include "internal/importers/text.h"
#include "internal/usecases/tenant.h"

namespace importers {

std::optional<std::string> ParentLookup::FirstId(const char* table, std::string_view name,
                                                 const char* parent_condition, const std::string* parent_id) const {
  std::optional<std::string> id;
  Status read = helper_.Read([&](sql::Pool& db) -> Status {
    auto q = db.Table(table).Select("id").Where("UPPER(name) = ?", Upper(name));
    if (parent_condition != nullptr) q.Where(parent_condition, *parent_id);
    usecases::Tenant::ScopeReach(q, row_merchant_);
    auto row = q.FirstRow();
    if (!row) return row.error();
    id = sql::Get<std::string>(*row, "id");
    return {};
  });
  if (!read) return std::nullopt;
  return id;
}

std::optional<std::string> ParentLookup::Province(std::string_view name) const {
  return FirstId("province", name, nullptr, nullptr);
}

std::optional<std::string> ParentLookup::City(std::string_view name, const std::string& province_id) const {
  return FirstId("city", name, "province_id = ?", &province_id);
}

std::optional<std::string> ParentLookup::District(std::string_view name, const std::string& city_id) const {
  return FirstId("district", name, "city_id = ?", &city_id);
}

std::optional<std::string> ParentLookup::Subdistrict(std::string_view name, const std::string& district_id) const {
  return FirstId("subdistrict", name, "district_id = ?", &district_id);
}

void ScopeReach(sql::Query& q, const std::optional<std::string>& row_merchant,
                std::initializer_list<std::string_view> tables) {
  for (std::string_view table : tables) {
    usecases::Tenant::ScopeReach(q, row_merchant, std::string(table) + ".merchant_id");
  }
}

Result<bool> Exists(sql::Query query) {
  auto count = query.Count();
  if (!count) return count.error();
  return *count > 0;
}

}  // namespace importers
