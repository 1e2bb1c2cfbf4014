/*
 * Runs a table of header and cookie pairs through RequestToken and compares each result with the
 * expected token. The same loop checks that BearerToken, whenever it yields a token, agrees with
 * that row. A few direct calls at the end cover BearerToken alone.
 */
#include "internal/middleware/request_token.h"

#include <gtest/gtest.h>

namespace middleware {
namespace {

// An absent cookie (nullopt) and an empty one ("") are separate inputs, and a nullopt token means
// the request is refused.
struct TokenCase {
  const char* name;
  std::string authorization;
  std::optional<std::string> cookie;
  std::optional<std::string> token;
};

TEST(RequestTokenTest, HeaderAndCookieRules) {
  const TokenCase cases[] = {
      {"bearer header", "Bearer abc", std::nullopt, "abc"},
      {"bearer in lower case", "bearer abc", std::nullopt, "abc"},
      {"bearer in mixed case", "BeArEr abc", std::nullopt, "abc"},
      {"runs of white space", " \tBearer  \t abc  ", std::nullopt, "abc"},
      {"bearer header wins over another cookie", "Bearer abc", "xyz", "abc"},
      {"no header, cookie", "", "abc", "abc"},
      {"no header, no cookie", "", std::nullopt, std::nullopt},
      {"no header, empty cookie", "", "", std::nullopt},
      {"bare bearer falls back to the cookie", "Bearer", "abc", "abc"},
      {"other scheme, same cookie", "Token X", "X", "X"},
      {"other scheme, other cookie", "Token X", "Y", std::nullopt},
      {"other scheme, empty cookie", "Token X", "", std::nullopt},
      {"other scheme, no cookie", "Token X", std::nullopt, std::nullopt},
      {"three words, cookie equals the second", "Bearer abc def", "abc", "abc"},
      {"three words, cookie equals the third", "Bearer abc def", "def", std::nullopt},
      {"three words, no cookie", "Bearer abc def", std::nullopt, std::nullopt},
      {"one word, any cookie", "abc", "xyz", "xyz"},
      {"prefix of bearer is not bearer", "Bear abc", std::nullopt, std::nullopt},
  };
  for (const TokenCase& c : cases) {
    // EXPECT_EQ lets the loop go on after a failure, so the streamed name is what tells which row
    // failed.
    EXPECT_EQ(RequestToken(c.authorization, c.cookie), c.token) << c.name;
    // The guard skips the cookie when the header is a bearer token: that
    // must never change the outcome.
    if (auto bearer = BearerToken(c.authorization)) {
      EXPECT_EQ(bearer, c.token) << c.name;
    }
  }
  // The loop skips rows for which BearerToken gives nothing, so its refusals need these direct
  // checks.
  EXPECT_EQ(BearerToken(" \tBearer  \t abc  "), "abc");
  EXPECT_EQ(BearerToken("Bearer abc def"), std::nullopt);
  EXPECT_EQ(BearerToken("Token X"), std::nullopt);
  EXPECT_EQ(BearerToken(""), std::nullopt);
}

}  // namespace
}  // namespace middleware
