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
#include "internal/usecases/login_records.h"
#include "pkg/jwt/config_binding.h"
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

// A blocked or inactive account cannot log in; no value in either column
// leaves the account open.
bool MayLogIn(const domain::User& user) { return !user.blocked.value_or(false) && user.is_active.value_or(true); }

// The first user of `email`, in the order the database returns them, whose
// stored hash matches `password` and who may log in. A failed read is logged
// and counts as nobody found. The password is checked before the account's
// state, so a blocked or inactive account answers like a wrong password, in
// the same time; without any user of `email` it is checked against the decoy
// hash, so an unknown address answers in that time too.
Result<domain::User> FindUser(const helpers::HelperInterface& helper, const std::string& email,
                              const std::string& password) {
  const auto slave = helper.GetDB(database::kSlave);
  if (slave == nullptr) return Err("database connection \"slave\" is not available");
  auto users = UsersByEmail(*slave, email);
  Status roles = users ? AttachRoles(*slave, *users) : Status(users.error());
  if (!roles) {
    helper.Log()->Error("Failed to read the users of a login", {logger::ErrorText("error", roles.message())});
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
// with the record's lifetime renewed. The records the user's index names are
// tried in turn: one whose token no longer verifies is deleted on the way, one
// that has gone since is skipped (its member removed).
Result<std::optional<std::string>> ReuseLoginRecord(const helpers::HelperInterface& helper, LoginRecords& records,
                                                    const jwt::JWTinterface& tokens, const std::string& user_id,
                                                    std::chrono::seconds lifetime) {
  auto listed = records.Tokens(user_id);
  if (!listed) return listed.error();
  for (std::string& earlier : *listed) {
    if (!tokens.VerifyToken(earlier)) {
      if (Status removed = records.Remove(user_id, earlier); !removed) {
        helper.Log()->Warn("Failed to remove a stale login record", {logger::ErrorText("error", removed.message())});
      }
      continue;
    }
    auto renewed = records.Renew(user_id, earlier, lifetime);
    if (renewed && !*renewed) continue;
    if (!renewed) helper.Log()->Warn("Failed to renew a login record", {logger::ErrorText("error", renewed.message())});
    return std::optional<std::string>(std::move(earlier));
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
  if (master == nullptr) return Err("redis connection \"master\" is not available");
  LoginRecords records(*master);
  auto earlier = ReuseLoginRecord(*Helper, records, *tokens, user->id, lifetime);
  if (!earlier) return earlier.error();
  if (*earlier) return std::move(**earlier);

  auto record = Helper->CloneStructWithoutField(user->ToJSON(), "password");
  if (!record) return record.error();
  auto value = Helper->StructTobyte(*record);
  if (!value) return value.error();
  if (Status written = records.Write(user->id, *token, *value, lifetime); !written) return written.error();
  return token;
}

std::unique_ptr<AuthUsecaseInterface> NewAuthUsecase(helpers::HelperPtr helper) {
  return std::make_unique<AuthUsecase>(std::move(helper));
}

}  // namespace usecases
