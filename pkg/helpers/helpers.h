#pragma once
// The one service object that start-up builds and hands to every handler,
// use case and import handler: configuration, the store registries, the
// application logger, and the small utilities they share.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/config/config.h"
#include "internal/database/database.h"
#include "internal/database/read_route.h"
#include "internal/database/redis.h"
#include "internal/domain/user.h"
#include "internal/logger/log.h"
#include "pkg/json/json.h"
#include "pkg/result/result.h"

namespace helpers {

class HelperInterface {
 public:
  virtual ~HelperInterface() = default;

  // The JSON form of a record as a key/value map (keys in byte order) without
  // the member `field` (matched exactly; a missing one is no error).
  virtual Result<json::Map> CloneStructWithoutField(const json::Value& record, std::string_view field) const = 0;
  virtual std::shared_ptr<config::ConfigInterface> Config() const = 0;
  // Decodes the login record text into the authenticated user with its role.
  virtual Result<domain::User> GetAuthInfo(std::string_view authinfo) const = 0;
  virtual std::shared_ptr<sql::Pool> GetDB(const std::string& name) const = 0;
  // Runs a read on the pool that serves this helper's reads: "slave", or
  // "master" while "slave" cannot be reached or (for a caller's helper) has
  // not replayed the caller's last write; a read that fails on a "slave" that
  // has stopped answering runs once more on "master" (database::ReadRoute).
  Status Read(const database::ReadRoute::ReadWork& read) const { return RouteRead(read, nullptr); }
  // The same for a read that hands its rows on as it goes: once `delivered`
  // is true, a failure is not retried.
  Status Read(const database::ReadRoute::ReadWork& read, const bool& delivered) const {
    return RouteRead(read, &delivered);
  }
  // Read's routing; by default through ReadRouting, or on "slave" alone.
  virtual Status RouteRead(const database::ReadRoute::ReadWork& read, const bool* delivered) const;
  // The process's read route; null by default.
  virtual std::shared_ptr<database::ReadRoute> ReadRouting() const { return nullptr; }
  // After writes of this helper's caller have committed: keeps where they
  // reached, so that the caller's later reads see them (helpers::CallerHelper);
  // nothing by default.
  virtual Status KeepWrites() const { return {}; }
  // The foreign-key rules of the database, as the activity log follows them
  // (never null).
  virtual std::shared_ptr<const database::CascadeRules> GetCascadeRules() const = 0;
  virtual std::shared_ptr<redis::Client> GetRedis(const std::string& name) const = 0;
  // A $2b$ bcrypt hash of the password; refused for a password holding a NUL byte.
  virtual Result<std::string> HashPassword(std::string_view password) const = 0;
  virtual logger::LogPtr Log() const = 0;
  virtual std::string StringFromPtr(const std::optional<std::string>& text) const = 0;
  // The JSON encoding of a value by the reply rules.
  virtual Result<std::string> StructTobyte(const json::Map& value) const = 0;
  // True exactly when `hashed` is a valid bcrypt hash ($2a$, $2b$ or $2y$, any
  // cost) of `password`; never for a password holding a NUL byte.
  virtual bool VerifyPassword(std::string_view hashed, std::string_view password) const = 0;
};

using HelperPtr = std::shared_ptr<HelperInterface>;

HelperPtr NewHelper(std::shared_ptr<config::ConfigInterface> config, std::shared_ptr<database::DatabaseInterface> db,
                    logger::LogPtr logger, std::shared_ptr<database::RedisInterface> dbredis);

}  // namespace helpers
