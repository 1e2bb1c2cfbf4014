/*
 * Turns the two cookie settings into checked attributes, or an error naming the faulty key. Each
 * value is parsed on its own first, and only then is the pair checked together, so a malformed
 * value is reported before a bad combination.
 */
#include "internal/handlers/router/auth/cookie_attributes.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace handlers::auth {
namespace {

// A key set to null counts as missing, so it takes the default and is not parsed as text.
bool Absent(const std::optional<config::Value>& value) { return !value || value->is_null(); }

Result<router::SameSite> SameSiteFrom(const std::optional<config::Value>& value) {
  if (Absent(value)) return router::SameSite::Lax;
  const std::string text = config::TextForm(value);
  // Compares a lowered copy, so "NONE" matches while the error still quotes the setting as
  // written.
  std::string lower = text;
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "lax") return router::SameSite::Lax;
  if (lower == "strict") return router::SameSite::Strict;
  if (lower == "none") return router::SameSite::None;
  return Err("cookie.same_site: \"" + text + "\" is none of Lax, Strict and None");
}

Result<bool> SecureFrom(const std::optional<config::Value>& value) {
  if (Absent(value)) return false;
  const std::string text = config::TextForm(value);
  // Matches exact lower-case text: true and "true" pass, "True" is an error.
  if (text == "true") return true;
  if (text == "false") return false;
  return Err("cookie.secure: must be true or false, not \"" + text + "\"");
}

}  // namespace

Result<CookieAttributes> CookieAttributesFrom(const std::optional<config::Value>& same_site,
                                              const std::optional<config::Value>& secure) {
  auto site = SameSiteFrom(same_site);
  if (!site) return site.error();
  auto is_secure = SecureFrom(secure);
  if (!is_secure) return is_secure.error();
  if (*site == router::SameSite::None && !*is_secure) {
    return Err("cookie.same_site: None needs cookie.secure true (browsers drop a SameSite=None cookie without Secure)");
  }
  return CookieAttributes{*site, *is_secure};
}

Result<CookieAttributes> ReadCookieAttributes(const config::ConfigInterface& conf) {
  return CookieAttributesFrom(conf.Get("cookie.same_site"), conf.Get("cookie.secure"));
}

}  // namespace handlers::auth
