#pragma once
// Cookie header reading and Set-Cookie formatting.
#include <optional>
#include <string>
#include <string_view>

#include "pkg/result/result.h"

namespace router {

struct CookieSpec;

// The raw value of the first cookie called `name` among the "name=value"
// pairs of a Cookie header; surrounding double quotes are removed. Pairs with
// characters a cookie value may not hold are skipped.
std::optional<std::string> FindCookie(std::string_view header, std::string_view name);

// "name=value; Path=/; Max-Age=N; HttpOnly; Secure; SameSite=Lax", the value
// URL-query-encoded.
// Fails for a name that is not an HTTP token.
Result<std::string> FormatSetCookie(const CookieSpec& cookie);

}  // namespace router
