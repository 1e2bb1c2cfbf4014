#pragma once
// Bearer tokens of the service: JSON Web Tokens in compact form, signed with
// HMAC-SHA256 under the configured key.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pkg/jwt/claims.h"
#include "pkg/result/result.h"

namespace jwt {

inline constexpr const char* kIssuer = "veyra-platform";

// The two settings of token handling. Both are read afresh at every call,
// so a changed key or lifetime takes effect at once.
struct Settings {
  // The signing key, used as bytes.
  std::function<std::string()> secret;
  // The lifetime of a new token in seconds, or the error of reading it.
  std::function<Result<int64_t>()> lifetime;
};

using Clock = std::function<std::chrono::system_clock::time_point()>;

class JWTinterface {
 public:
  virtual ~JWTinterface() = default;
  // A signed token naming `user_id`, valid for the configured lifetime.
  virtual Result<std::string> GenerateToken(const std::string& user_id) const = 0;
  // The claims of a token that is well formed, names "HS256", is within its
  // time claims and carries a valid signature under the current key.
  virtual Result<Claims> VerifyToken(const std::string& token) const = 0;
};

class JWT : public JWTinterface {
 public:
  JWT(Settings config, Clock now);

  Result<std::string> GenerateToken(const std::string& user_id) const override;
  Result<Claims> VerifyToken(const std::string& token) const override;

 private:
  Result<std::string> SigningKey() const;

  Settings config_;
  Clock now_;
};

std::shared_ptr<JWTinterface> NewJWT(Settings config, Clock now = std::chrono::system_clock::now);

}  // namespace jwt
