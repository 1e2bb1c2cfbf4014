#include "internal/middleware/auth.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "internal/config/config.h"
#include "internal/database/connection_names.h"
#include "internal/middleware/request_token.h"
#include "pkg/redis/pattern.h"
#include "pkg/response/response.h"

namespace middleware {
namespace {

struct LoginRecord {
  std::string key;
  std::string value;
};

void Refuse(router::Context& c) {
  response::Error(c, 401, "Unauthorized");
  c.Abort();
}

// The one login record of `token` ("session_login:<user id>:<token>"), or
// nothing when there is no record or several; the error of a failed SCAN. A
// record that vanished between SCAN and GET is not counted; one that cannot
// be read is counted with an empty value.
Result<std::optional<LoginRecord>> FindLoginRecord(redis::Client& slave, const std::string& token) {
  auto keys = slave.Scan("session_login:*:" + redis::EscapePattern(token), 1000);
  if (!keys) return keys.error();
  std::map<std::string, std::string> records;
  for (const std::string& key : *keys) {
    auto value = slave.Get(key);
    if (!value) {
      records[key] = "";
    } else if (*value) {
      records[key] = std::move(**value);
    }
  }
  if (records.size() != 1) return std::optional<LoginRecord>();
  auto only = records.begin();
  return std::optional<LoginRecord>(LoginRecord{only->first, std::move(only->second)});
}

}  // namespace

router::HandlerFunc AuthMiddleware::Check() const {
  return [helper = Helper](router::Context& c) {
    const std::string cookie_name = config::GetText(*helper->Config(), "cookie.name");
    const auto token = RequestToken(c.Header("Authorization"), c.Cookie(cookie_name));
    if (!token) return Refuse(c);

    helper->Log()->Info("Looking up the login record of the request's token");
    const auto slave = helper->GetRedis(database::kSlave);
    auto found = slave != nullptr ? FindLoginRecord(*slave, *token)
                                  : Result<std::optional<LoginRecord>>(Err("redis connection \"slave\" is not available"));
    if (!found) {
      helper->Log()->Error("Login record lookup failed", {logger::ErrorText("error", found.message())});
      return Refuse(c);
    }
    if (!*found) return Refuse(c);
    LoginRecord& record = **found;

    helper->Log()->Info("Set Auth : " + record.value);
    c.Set("auth", std::move(record.value));
    c.Set("auth_key", std::move(record.key));
  };
}

std::unique_ptr<AuthMiddleware> NewAuthMiddleware(helpers::HelperPtr helper) {
  return std::make_unique<AuthMiddleware>(std::move(helper));
}

}  // namespace middleware
