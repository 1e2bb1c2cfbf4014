#pragma once
// The attributes of the token cookie that the settings choose: cookie.same_site
// and cookie.secure.
#include <optional>

#include "internal/config/config.h"
#include "pkg/result/result.h"
#include "pkg/router/context.h"

namespace handlers::auth {

struct CookieAttributes {
  router::SameSite same_site = router::SameSite::Lax;
  bool secure = false;
};

// `same_site` is "Lax", "Strict" or "None" in any letter case (Lax when
// absent), `secure` true or false (false when absent). None needs Secure:
// browsers drop a SameSite=None cookie without it, so that pair is refused
// rather than leaving the login without a cookie.
Result<CookieAttributes> CookieAttributesFrom(const std::optional<config::Value>& same_site,
                                              const std::optional<config::Value>& secure);

// The attributes at cookie.same_site and cookie.secure; the error names the key.
Result<CookieAttributes> ReadCookieAttributes(const config::ConfigInterface& conf);

}  // namespace handlers::auth
