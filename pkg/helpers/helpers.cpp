/*
 * Ties the configuration, the logger and the database and Redis registries into one shared object
 * behind HelperInterface. Pools and clients are looked up by name in the registries on each call,
 * while the read route is built once, in the constructor, and shared from then on. A read enters
 * through RouteRead, which hands it to that route, or to the slave pool when an implementation
 * offers no route. Login records go through a cache of parsed users before any JSON is parsed.
 */
#include "pkg/helpers/helpers.h"

#include <utility>

#include "pkg/memo/recent.h"
#include "pkg/helpers/password.h"

namespace helpers {
namespace {

class Helper : public HelperInterface {
 public:
  // The lambda copies the member DB, not the parameter `db`, which is already moved from by then.
  // This depends on DB being declared before Route, because members are initialised in declaration
  // order. The copy also keeps the registry alive for as long as the route is.
  Helper(std::shared_ptr<config::ConfigInterface> conf, std::shared_ptr<database::DatabaseInterface> db,
         logger::LogPtr logger, std::shared_ptr<database::RedisInterface> redis_db)
      : Conf(std::move(conf)), DB(std::move(db)), Logger(std::move(logger)), RedisDB(std::move(redis_db)),
        Route(std::make_shared<database::ReadRoute>(
            [registry = DB](const std::string& name) { return registry ? registry->Get(name) : nullptr; })) {}

  Result<json::Map> CloneStructWithoutField(const json::Value& record, std::string_view field) const override {
    if (!record.is_object()) return Err("json: cannot unmarshal " + std::string(record.type_name()) + " into a map");
    json::Map out = json::Map::object();
    for (const auto& [key, value] : record.items()) {
      // An empty `field` removes nothing, not even a member whose key is the empty string.
      if (!field.empty() && key == field) continue;
      out[key] = json::Map(value);
    }
    return out;
  }

  std::shared_ptr<config::ConfigInterface> Config() const override { return Conf; }

  Result<domain::User> GetAuthInfo(std::string_view authinfo) const override {
    if (auto known = Parsed.Find(authinfo)) return std::move(*known);
    // Text that is empty or only whitespace gets this short error instead of the JSON parser's
    // message.
    if (authinfo.find_first_not_of(" \t\r\n") == std::string_view::npos) return Err("EOF");
    try {
      auto user = domain::User::FromJSON(json::Value::parse(authinfo));
      // Only a successful parse is kept, so a refused record is parsed again each time it comes. A
      // record that is valid JSON but refused by FromJSON returns that error through `user`; the
      // catch below handles malformed JSON.
      if (user) Parsed.Keep(authinfo, *user);
      return user;
    } catch (const json::Value::parse_error& e) {
      return Err(e.what());
    }
  }

  std::shared_ptr<sql::Pool> GetDB(const std::string& name) const override { return DB ? DB->Get(name) : nullptr; }
  std::shared_ptr<database::ReadRoute> ReadRouting() const override { return Route; }
  // Without a registry this gives an empty rule set, where GetDB gives null, so callers need no
  // null check for that case.
  std::shared_ptr<const database::CascadeRules> GetCascadeRules() const override {
    return DB ? DB->GetCascadeRules() : std::make_shared<const database::CascadeRules>();
  }

  std::shared_ptr<redis::Client> GetRedis(const std::string& name) const override {
    return RedisDB ? RedisDB->Get(name) : nullptr;
  }

  Result<std::string> HashPassword(std::string_view password) const override { return HashBcrypt(password); }

  logger::LogPtr Log() const override { return Logger; }

  std::string StringFromPtr(const std::optional<std::string>& text) const override { return text.value_or(""); }

  Result<std::string> StructTobyte(const json::Map& value) const override { return json::Encode(value); }

  bool VerifyPassword(std::string_view hashed, std::string_view password) const override {
    return VerifyBcrypt(hashed, password);
  }

 private:
  std::shared_ptr<config::ConfigInterface> Conf;
  std::shared_ptr<database::DatabaseInterface> DB;
  logger::LogPtr Logger;
  std::shared_ptr<database::RedisInterface> RedisDB;
  std::shared_ptr<database::ReadRoute> Route;
  // Every guarded request has its login record parsed into the caller, and
  // the requests of one login bring the same text each time.
  mutable memo::Recent<domain::User> Parsed;
};

}  // namespace

// `delivered` is passed on as a pointer so that the route can see the flag change while the read
// runs; null means the read has no such flag.
Status HelperInterface::RouteRead(const database::ReadRoute::ReadWork& read, const bool* delivered) const {
  if (auto route = ReadRouting()) return route->Read(std::nullopt, read, delivered);
  // Without a route the read runs once on the slave and its failure is final, so `delivered` plays
  // no part here.
  auto slave = GetDB(database::kSlave);
  if (!slave) return Err(std::string("database connection \"") + database::kSlave + "\" is not available");
  return read(*slave);
}

HelperPtr NewHelper(std::shared_ptr<config::ConfigInterface> config, std::shared_ptr<database::DatabaseInterface> db,
                    logger::LogPtr logger, std::shared_ptr<database::RedisInterface> dbredis) {
  return std::make_shared<Helper>(std::move(config), std::move(db), std::move(logger), std::move(dbredis));
}

}  // namespace helpers
