#include "internal/usecases/resource.h"

#include "pkg/json/json.h"

namespace usecases::detail {

Result<std::shared_ptr<sql::Pool>> Connection(const helpers::HelperInterface& helper, const std::string& name) {
  auto pool = helper.GetDB(name);
  if (pool == nullptr) return Err("database connection \"" + name + "\" is not available");
  return pool;
}

std::string TimestampText(const sql::Timestamp& at) {
  std::string text = json::FormatRFC3339(at.micros, at.offset_seconds);
  text[10] = ' ';
  if (text.back() == 'Z') text.replace(text.size() - 1, 1, "+00:00");
  return text;
}

}  // namespace usecases::detail
