#include "internal/middleware/auth.h"

#include <optional>
#include <string>
#include <utility>

#include "internal/config/config.h"
#include "internal/database/connection_names.h"
#include "internal/middleware/login_key.h"
#include "internal/middleware/request_token.h"
#include "pkg/helpers/caller_helper.h"
#include "pkg/response/response.h"

namespace middleware {
namespace {

void Refuse(router::Context& c) {
  response::Error(c, 401, "Unauthorized");
  c.Abort();
}

// What the guard finds under a login record's key: the record, and the
// caller's last write position kept beside it when that was asked for.
struct LoginFound {
  std::optional<std::string> record;
  std::optional<std::string> wrote;
};

Result<LoginFound> ReadLogin(const std::shared_ptr<redis::Client>& client, const char* name, const std::string& key,
                             const std::string& position_key) {
  if (client == nullptr) return Err(std::string("redis connection \"") + name + "\" is not available");
  if (position_key.empty()) {
    auto record = client->Get(key);
    if (!record) return record.error();
    return LoginFound{std::move(*record), std::nullopt};
  }
  auto values = client->MGet({key, position_key});
  if (!values) return values.error();
  return LoginFound{std::move((*values)[0]), std::move((*values)[1])};
}

// The login record under `key` (with the position at `position_key`, when
// not empty) in one round trip: read on "slave", and once more on "master"
// when "slave" is another server that has no record (yet: a request right
// after login is not refused while the record is on its way to the replica)
// or that cannot be read. Nothing when neither has it; the error of a failed
// read.
Result<LoginFound> FindLogin(const helpers::HelperInterface& helper, const std::string& key,
                             const std::string& position_key) {
  const auto slave = helper.GetRedis(database::kSlave);
  auto found = ReadLogin(slave, database::kSlave, key, position_key);
  if (found && found->record) return found;
  const auto master = helper.GetRedis(database::kMaster);
  if (master == nullptr || (slave != nullptr && redis::SameServer(master->options(), slave->options()))) {
    return found;
  }
  return ReadLogin(master, database::kMaster, key, position_key);
}

// Reads keep to "slave" and writes take no position while both PostgreSQL
// connections name one server: nothing beside the login is then read.
std::string PositionKey(const helpers::HelperInterface& helper, const std::string& key) {
  const auto route = helper.ReadRouting();
  return route && route->Separate() ? helpers::WritePositionKey(key) : std::string();
}

}  // namespace

router::HandlerFunc AuthMiddleware::Check() const {
  return [helper = Helper](router::Context& c) {
    const std::string authorization = c.Header("Authorization");
    // A bearer header decides alone: the cookie (and its configured name) is
    // only looked at otherwise.
    auto token = BearerToken(authorization);
    if (!token) token = RequestToken(authorization, c.Cookie(config::GetText(*helper->Config(), "cookie.name")));
    if (!token) return Refuse(c);

    helper->Log()->Info("Looking up the login record of the request's token");
    auto key = LoginRecordKey(*token);
    if (!key) return Refuse(c);
    auto found = FindLogin(*helper, *key, PositionKey(*helper, *key));
    if (!found) {
      helper->Log()->Error("Login record lookup failed", {logger::ErrorText("error", found.message())});
      // Whether the token is valid is unknown until Redis answers again.
      if (found.kind() == ErrorKind::kUnavailable) {
        response::Error(c, 503, found.message());
        return c.Abort();
      }
      return Refuse(c);
    }
    if (!found->record) return Refuse(c);
    std::string& record = *found->record;

    helper->Log()->Info("Set Auth : " + record);
    c.Set("auth", std::move(record));
    c.Set("auth_key", std::move(*key));
    if (found->wrote) c.Set("auth_wrote", std::move(*found->wrote));
  };
}

std::unique_ptr<AuthMiddleware> NewAuthMiddleware(helpers::HelperPtr helper) {
  return std::make_unique<AuthMiddleware>(std::move(helper));
}

}  // namespace middleware
