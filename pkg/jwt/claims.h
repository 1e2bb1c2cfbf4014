#pragma once
// The payload of a token and its JSON text.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/result/result.h"

namespace jwt {

using Seconds = std::chrono::sys_seconds;

// Members appear in the JSON in this order; "uid" is always written, every
// other member is left out when empty or absent.
struct Claims {
  std::string UserID;                  // "uid"
  std::string Issuer;                  // "iss"
  std::string Subject;                 // "sub"
  std::vector<std::string> Audience;   // "aud"
  std::optional<Seconds> ExpiresAt;    // "exp"
  std::optional<Seconds> NotBefore;    // "nbf"
  std::optional<Seconds> IssuedAt;     // "iat"
  std::string ID;                      // "jti"

  bool operator==(const Claims&) const = default;
};

// Compact JSON; fails only for text members that are not valid UTF-8.
Result<std::string> EncodeClaims(const Claims& claims);

// Reads a JSON object. Unknown members are ignored and null counts as absent;
// "aud" may be one text or a list of texts; times are numbers of whole
// seconds (an integral floating-point number is accepted).
Result<Claims> DecodeClaims(std::string_view json_text);

}  // namespace jwt
