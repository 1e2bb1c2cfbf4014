/*
 * Cuts the Authorization header into words, tries the bearer form first and falls back to the
 * cookie. The words are views into the caller's header, so a chosen word is copied into a string
 * before it is returned.
 */
#include "internal/middleware/request_token.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace middleware {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !IsSpace(text[i])) ++i;
    // White space at the end leaves start at the end of the text, which must not become an empty
    // word.
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

bool IsBearer(std::string_view word) {
  constexpr std::string_view kBearer = "bearer";
  // The form of std::equal with both ends also compares lengths, so "Bear" does not match.
  return std::equal(word.begin(), word.end(), kBearer.begin(), kBearer.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

}  // namespace

std::optional<std::string> BearerToken(std::string_view authorization) {
  const std::vector<std::string_view> words = Words(authorization);
  if (words.size() == 2 && IsBearer(words[0])) return std::string(words[1]);
  return std::nullopt;
}

std::optional<std::string> RequestToken(std::string_view authorization, const std::optional<std::string>& cookie) {
  if (auto bearer = BearerToken(authorization)) return bearer;
  if (!cookie || cookie->empty()) return std::nullopt;
  const std::vector<std::string_view> words = Words(authorization);
  // "Token X" with cookie "Y" stops here; a lone "Bearer" has no second word to contradict the
  // cookie.
  if (words.size() >= 2 && *cookie != words[1]) return std::nullopt;
  return cookie;
}

}  // namespace middleware
