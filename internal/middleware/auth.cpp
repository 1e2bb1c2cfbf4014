#include "internal/middleware/auth.h"

#include <optional>
#include <string>
#include <utility>

#include "internal/config/config.h"
#include "internal/database/connection_names.h"
#include "internal/middleware/login_key.h"
#include "internal/middleware/request_token.h"
#include "pkg/response/response.h"

namespace middleware {
namespace {

void Refuse(router::Context& c) {
  response::Error(c, 401, "Unauthorized");
  c.Abort();
}

bool SameServer(const redis::Options& a, const redis::Options& b) {
  return a.host == b.host && a.port == b.port && a.database == b.database;
}

Result<std::optional<std::string>> ReadRecord(const std::shared_ptr<redis::Client>& client, const char* name,
                                              const std::string& key) {
  if (client == nullptr) return Err(std::string("redis connection \"") + name + "\" is not available");
  return client->Get(key);
}

// The login record under `key`: read on "slave", and once more on "master"
// when "slave" is another server that has no record (yet), so that a request
// right after login is not refused while the record is on its way to the
// replica. Nothing when neither has it; the error of a failed read.
Result<std::optional<std::string>> FindLoginRecord(const helpers::HelperInterface& helper, const std::string& key) {
  const auto slave = helper.GetRedis(database::kSlave);
  auto found = ReadRecord(slave, database::kSlave, key);
  if (!found || *found) return found;
  const auto master = helper.GetRedis(database::kMaster);
  if (master == nullptr || SameServer(master->options(), slave->options())) return found;
  return ReadRecord(master, database::kMaster, key);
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
    auto found = FindLoginRecord(*helper, *key);
    if (!found) {
      helper->Log()->Error("Login record lookup failed", {logger::ErrorText("error", found.message())});
      // Whether the token is valid is unknown until Redis answers again.
      if (found.kind() == ErrorKind::kUnavailable) {
        response::Error(c, 503, found.message());
        return c.Abort();
      }
      return Refuse(c);
    }
    if (!*found) return Refuse(c);
    std::string& record = **found;

    helper->Log()->Info("Set Auth : " + record);
    c.Set("auth", std::move(record));
    c.Set("auth_key", std::move(*key));
  };
}

std::unique_ptr<AuthMiddleware> NewAuthMiddleware(helpers::HelperPtr helper) {
  return std::make_unique<AuthMiddleware>(std::move(helper));
}

}  // namespace middleware
