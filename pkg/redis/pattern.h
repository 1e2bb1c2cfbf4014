#pragma once
// Literal text inside a SCAN MATCH pattern.
#include <string>
#include <string_view>

namespace redis {

// Puts a backslash before each of * ? [ ] and backslash, so that the text
// matches only itself inside a MATCH pattern.
std::string EscapePattern(std::string_view text);

}  // namespace redis
