/*
 * Finds one cookie in a Cookie header and formats one Set-Cookie value. Reading skips pairs it
 * cannot use and goes on, while writing fails only for a bad name: the value is escaped and
 * unusable path characters are dropped.
 */
#include "pkg/router/cookie.h"

#include <string_view>

#include "pkg/router/context.h"
#include "pkg/router/text.h"
#include "pkg/router/url.h"

namespace router {
namespace {

bool IsTokenChar(unsigned char c) {
  // Excludes control characters, space, DEL and every byte above ASCII.
  if (c <= 0x20 || c >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) == std::string_view::npos;
}

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

bool IsCookieValue(std::string_view value) {
  for (unsigned char c : value) {
    // Spaces and commas pass, so "a b" is accepted as a value.
    if (c < 0x20 || c >= 0x7F || c == '"' || c == ';' || c == '\\') return false;
  }
  return true;
}

std::string_view SameSiteText(SameSite same_site) {
  switch (same_site) {
    case SameSite::Strict:
      return "Strict";
    case SameSite::None:
      return "None";
    case SameSite::Lax:
      break;
  }
  return "Lax";
}

// Control characters and ';' would end the attribute early.
std::string SanitizePath(std::string_view path) {
  std::string out;
  for (unsigned char c : path) {
    if (c >= 0x20 && c < 0x7F && c != ';') out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace

std::optional<std::string> FindCookie(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    size_t semi = header.find(';');
    std::string_view part = TrimSpaces(header.substr(0, semi));
    // The header shrinks before any continue, so the loop ends even when every pair is skipped.
    header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
    size_t eq = part.find('=');
    if (eq == std::string_view::npos || part.substr(0, eq) != name) continue;
    std::string_view value = part.substr(eq + 1);
    // The size check keeps a lone '"' from counting as both quotes; it is then rejected below, and
    // a later pair of the same name may still match.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (IsCookieValue(value)) return std::string(value);
  }
  return std::nullopt;
}

Result<std::string> FormatSetCookie(const CookieSpec& cookie) {
  if (!IsToken(cookie.name)) return Err("invalid cookie name \"" + cookie.name + "\"");
  std::string out = cookie.name + "=" + QueryEscape(cookie.value);
  std::string path = SanitizePath(cookie.path);
  if (!path.empty()) out += "; Path=" + path;
  // Zero and negative ages are both written as 0: -1 gives "Max-Age=0".
  if (cookie.max_age) out += "; Max-Age=" + std::to_string(*cookie.max_age > 0 ? *cookie.max_age : 0);
  if (cookie.http_only) out += "; HttpOnly";
  if (cookie.secure) out += "; Secure";
  out += "; SameSite=";
  out += SameSiteText(cookie.same_site);
  return out;
}

}  // namespace router
