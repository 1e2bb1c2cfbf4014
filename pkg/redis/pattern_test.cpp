/*
 * Compares EscapePattern with a table of expected results, in which empty text and characters
 * special only to regular expressions, such as ^ and $, stay unchanged.
 */
#include "pkg/redis/pattern.h"

#include <gtest/gtest.h>

namespace redis {
namespace {

TEST(EscapePattern, EscapesEveryPatternCharacterAndNothingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain.token-_=", "plain.token-_="},
      {"a*b", "a\\*b"},
      {"?[x]", "\\?\\[x\\]"},
      {"back\\slash", "back\\\\slash"},
      {"^$.|+()", "^$.|+()"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(EscapePattern(text), escaped) << text;
}

}  // namespace
}  // namespace redis
