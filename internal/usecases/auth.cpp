#include "internal/usecases/auth.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/config/config.h"
#include "internal/database/connection_names.h"
#include "internal/domain/user.h"
#include "internal/domain/users_role.h"
#include "internal/usecases/decoy_hash.h"
#include "pkg/jwt/config_binding.h"
#include "pkg/redis/pattern.h"
#include "pkg/sql/query.h"

namespace usecases {
namespace {

constexpr std::string_view kUserNotFound = "User Not Found";

Result<std::vector<domain::User>> UsersByEmail(sql::Pool& slave, const std::string& email) {
  auto rows = slave.Model<domain::User>().Where("email=?", email).Rows();
  if (!rows) return rows.error();
  std::vector<domain::User> users;
  users.reserve(rows->size());
  for (const sql::Row& row : *rows) {
    auto user = domain::User::FromRow(row);
    if (!user) return user.error();
    users.push_back(std::move(*user));
  }
  return users;
}

// Puts each user's role (the users_roles row of its users_role_id) into
// users_role_relation, reading all the roles in one query.
Status AttachRoles(sql::Pool& slave, std::vector<domain::User>& users) {
  std::vector<std::string> role_ids;
  for (const domain::User& user : users) {
    if (user.users_role_id) role_ids.push_back(*user.users_role_id);
  }
  if (role_ids.empty()) return {};
  auto rows = slave.Model<domain::UsersRole>().Where("id IN ?", sql::List(role_ids)).Rows();
  if (!rows) return rows.error();
  std::vector<domain::UsersRole> roles;
  for (const sql::Row& row : *rows) {
    auto role = domain::UsersRole::FromRow(row);
    if (!role) return role.error();
    roles.push_back(std::move(*role));
  }
  for (domain::User& user : users) {
    for (const domain::UsersRole& role : roles) {
      if (user.users_role_id == role.id) user.users_role_relation = role;
    }
  }
  return {};
}

// The third ":"-separated part of a login record key whose second part is
// `user_id`; empty for any other key.
std::string EarlierToken(std::string_view key, std::string_view user_id) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t colon = key.find(':', start);
    parts.push_back(key.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() < 3 || parts[1] != user_id) return "";
  return std::string(parts[2]);
}

// A blocked or inactive account cannot log in; no value in either column
// leaves the account open.
bool MayLogIn(const domain::User& user) { return !user.blocked.value_or(false) && user.is_active.value_or(true); }

// The first user of `email`, in the order the database returns them, whose
// stored hash matches `password` and who may log in. A failed read is logged
// and counts as nobody found, unless the database cannot be reached: that
// failure is given as it is. The password is checked before the account's
// state, so a blocked or inactive account answers like a wrong password, in
// the same time; without any user of `email` it is checked against the decoy
// hash, so an unknown address answers in that time too.
Result<domain::User> FindUser(const helpers::HelperInterface& helper, const std::string& email,
                              const std::string& password) {
  // Reads go to "master" while "slave" is missing; without either there is no read.
  if (helper.GetDB(database::kSlave) == nullptr && helper.GetDB(database::kMaster) == nullptr) {
    return Err("database connection \"slave\" is not available");
  }
  Result<std::vector<domain::User>> users = Err("no read");
  Status roles = helper.Read([&](sql::Pool& db) -> Status {
    users = UsersByEmail(db, email);
    return users ? AttachRoles(db, *users) : Status(users.error());
  });
  if (!roles) {
    helper.Log()->Error("Failed to read the users of a login", {logger::ErrorText("error", roles.message())});
    if (roles.kind() == ErrorKind::kUnavailable) return roles.error();
    return Err(std::string(kUserNotFound));
  }
  if (users->empty()) {
    // Only the time of the check matters: no password anybody knows matches
    // the decoy, so its outcome says nothing.
    helper.VerifyPassword(kDecoyHash, password);
    return Err(std::string(kUserNotFound));
  }
  for (domain::User& user : *users) {
    if (helper.VerifyPassword(user.password.value_or(""), password) && MayLogIn(user)) return std::move(user);
  }
  return Err(std::string(kUserNotFound));
}

// The token of the user's earlier login record whose token still verifies,
// with the record's lifetime renewed. Records whose token no longer verifies
// are deleted on the way.
Result<std::optional<std::string>> ReuseLoginRecord(const helpers::HelperInterface& helper, redis::Client& master,
                                                    const jwt::JWTinterface& tokens, const std::string& user_id,
                                                    std::chrono::seconds lifetime) {
  auto keys = master.Scan(std::string(kLoginRecordPrefix) + redis::EscapePattern(user_id) + ":*", 1000);
  if (!keys) return keys.error();
  for (const std::string& key : *keys) {
    std::string earlier = EarlierToken(key, user_id);
    if (!earlier.empty() && tokens.VerifyToken(earlier)) {
      if (auto renewed = master.Expire(key, lifetime); !renewed) {
        helper.Log()->Warn("Failed to renew a login record", {logger::ErrorText("error", renewed.message())});
      }
      return std::optional<std::string>(std::move(earlier));
    }
    if (Status removed = master.Del(key); !removed) {
      helper.Log()->Warn("Failed to remove a stale login record", {logger::ErrorText("error", removed.message())});
    }
  }
  return std::optional<std::string>();
}

}  // namespace

Result<std::string> AuthUsecase::Login(const std::string& email, const std::string& password) {
  auto user = FindUser(*Helper, email, password);
  if (!user) return user.error();

  const auto conf = Helper->Config();
  const auto tokens = jwt::NewJWT(
      conf, jwt::ConfigText{[](const std::optional<config::Value>& v) { return config::TextForm(v); }, config::ParseWhole});
  auto token = tokens->GenerateToken(user->id);
  if (!token) return token.error();

  auto lifetime_seconds = config::ParseWhole(config::GetText(*conf, "jwt.expiry_time"));
  if (!lifetime_seconds) return lifetime_seconds.error();
  const std::chrono::seconds lifetime(*lifetime_seconds);

  const auto master = Helper->GetRedis(database::kMaster);
  if (master == nullptr) return Err(ErrorKind::kUnavailable, "redis connection \"master\" is not available");
  auto earlier = ReuseLoginRecord(*Helper, *master, *tokens, user->id, lifetime);
  if (!earlier) return earlier.error();
  if (*earlier) return std::move(**earlier);

  auto record = Helper->CloneStructWithoutField(user->ToJSON(), "password");
  if (!record) return record.error();
  auto value = Helper->StructTobyte(*record);
  if (!value) return value.error();
  const std::string key = std::string(kLoginRecordPrefix) + user->id + ":" + *token;
  if (Status written = master->SetEx(key, *value, lifetime); !written) return written.error();
  return token;
}

Status AuthUsecase::Logout(const std::string& record_key) {
  const auto master = Helper->GetRedis(database::kMaster);
  if (master == nullptr) return Err(ErrorKind::kUnavailable, "redis connection \"master\" is not available");
  if (Status removed = master->Del(record_key); !removed) {
    Helper->Log()->Warn("Failed to delete the login record at logout", {logger::ErrorText("error", removed.message())});
    return Err(ErrorKind::kUnavailable, removed.kind() == ErrorKind::kUnavailable
                                            ? removed.message()
                                            : "the login record could not be deleted, try again shortly");
  }
  return {};
}

std::unique_ptr<AuthUsecaseInterface> NewAuthUsecase(helpers::HelperPtr helper) {
  return std::make_unique<AuthUsecase>(std::move(helper));
}

}  // namespace usecases
