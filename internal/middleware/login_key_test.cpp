/*
 * Checks that the key of a login record is built from the uid inside the token's payload and the
 * whole token, and that a token without a readable text uid gives no key. The tokens are put
 * together here with fixed outer parts, since the key depends on the payload alone.
 */
#include "internal/middleware/login_key.h"

#include <gtest/gtest.h>

#include "pkg/jwt/base64url.h"

namespace middleware {
namespace {

std::string WithPayload(const std::string& payload) { return "eyJhbGciOiJIUzI1NiJ9." + payload + ".c2ln"; }
std::string WithClaims(const std::string& json) { return WithPayload(jwt::EncodeBase64URL(json)); }

TEST(LoginRecordKeyTest, TheKeyNamesTheTokensOwnUid) {
  const std::string token = WithClaims(R"({"uid":"01HZX","iss":"veyra-platform","exp":1})");
  // The token is repeated in full behind the uid. Its "exp" of 1 lies far in the past and still
  // gives a key, because times are not checked.
  EXPECT_EQ(LoginRecordKey(token), "session_login:01HZX:" + token);
  // Only the payload is read: no signature part, or a payload alone between dots, still names the uid.
  const std::string unsigned_token = "x." + jwt::EncodeBase64URL(R"({"uid":"U"})");
  EXPECT_EQ(LoginRecordKey(unsigned_token), "session_login:U:" + unsigned_token);
}

TEST(LoginRecordKeyTest, TokensWithoutATextUidHaveNoKey) {
  // The cases follow the order of the derivation: splitting at the dots, decoding, parsing, then
  // the type of "uid".
  const std::pair<const char*, std::string> cases[] = {
      {"no dot", "abcdef"},
      {"empty payload", "abc..sig"},
      {"padded payload", WithPayload(jwt::EncodeBase64URL(R"({"uid":"U1"})") + "=")},
      {"not base64url", WithPayload("ey*J1aWQiOiJVIn0")},
      {"not JSON", WithClaims("uid=U")},
      {"JSON but not an object", WithClaims(R"(["uid","U"])")},
      {"no uid", WithClaims(R"({"sub":"U"})")},
      {"uid a number", WithClaims(R"({"uid":7})")},
      {"uid null", WithClaims(R"({"uid":null})")},
  };
  for (const auto& [name, token] : cases) EXPECT_EQ(LoginRecordKey(token), std::nullopt) << name;
}

}  // namespace
}  // namespace middleware
