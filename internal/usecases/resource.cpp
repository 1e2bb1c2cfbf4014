/*
 * Turns a missing connection pool into an error that names it, so callers never receive a null
 * pool.
 */
#include "internal/usecases/resource.h"

namespace usecases::detail {

Result<std::shared_ptr<sql::Pool>> Connection(const helpers::HelperInterface& helper, const std::string& name) {
  auto pool = helper.GetDB(name);
  if (pool == nullptr) return Err("database connection \"" + name + "\" is not available");
  return pool;
}

}  // namespace usecases::detail
