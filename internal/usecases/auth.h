#pragma once
// Login: finds the user by e-mail and password, issues a token and keeps one
// login record per token in Redis ("session_login:<user id>:<token>", found
// through the user's index, see login_records.h), reusing the user's earlier
// record while its token still verifies.
#include <memory>
#include <string>

#include "pkg/helpers/helpers.h"
#include "pkg/result/result.h"

namespace usecases {

class AuthUsecaseInterface {
 public:
  virtual ~AuthUsecaseInterface() = default;
  // The token of the user whose e-mail and password match: an earlier one
  // whose login record still exists and whose token verifies, otherwise a new
  // one with a new login record. "User Not Found" when nobody matches.
  virtual Result<std::string> Login(const std::string& email, const std::string& password) = 0;
};

class AuthUsecase : public AuthUsecaseInterface {
 public:
  explicit AuthUsecase(helpers::HelperPtr helper) : Helper(std::move(helper)) {}

  Result<std::string> Login(const std::string& email, const std::string& password) override;

  helpers::HelperPtr Helper;
};

std::unique_ptr<AuthUsecaseInterface> NewAuthUsecase(helpers::HelperPtr helper);

}  // namespace usecases
