/*
 * Copies the text byte by byte, putting in backslashes as it goes: `a*b` becomes `a\*b`.
 */
#include "pkg/redis/pattern.h"

namespace redis {

std::string EscapePattern(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

}  // namespace redis
