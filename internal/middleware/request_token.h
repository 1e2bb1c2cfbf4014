#pragma once
// Which token a request presents to the guard.
#include <optional>
#include <string>
#include <string_view>

namespace middleware {

// The token of a request from its Authorization header and its token cookie
// (absent when the request has no such cookie):
// - a header of exactly two words (split at runs of white space) whose first
//   is "Bearer" in any letter case gives its second word;
// - otherwise the cookie's value, which must equal the header's second word
//   when the header has two or more words and the cookie is not empty.
// Nothing when the request has to be refused, including an empty token.
std::optional<std::string> RequestToken(std::string_view authorization, const std::optional<std::string>& cookie);

// The token of a header of exactly two words whose first is "Bearer": then
// RequestToken gives it whatever the cookie holds. Nothing otherwise.
std::optional<std::string> BearerToken(std::string_view authorization);

}  // namespace middleware
