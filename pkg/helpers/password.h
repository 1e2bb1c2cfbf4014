#pragma once
// bcrypt password hashing and checking through libxcrypt.
#include <string>
#include <string_view>

#include "pkg/result/result.h"

namespace helpers {

// False for a password holding a NUL byte: no hash matches it.
bool VerifyBcrypt(std::string_view hashed, std::string_view password);
// Refuses a password holding a NUL byte.
Result<std::string> HashBcrypt(std::string_view password, int cost = 10);

}  // namespace helpers
