#pragma once
// HMAC-SHA256, the "HS256" signing method.
#include <string>
#include <string_view>

#include "pkg/result/result.h"

namespace jwt {

// The 32-byte MAC of `message` under `key`.
Result<std::string> SignHS256(std::string_view key, std::string_view message);

// Whether `signature` is the MAC of `message` under `key`, compared in
// constant time.
Result<bool> VerifyHS256(std::string_view key, std::string_view message, std::string_view signature);

}  // namespace jwt
