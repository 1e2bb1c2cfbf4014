/*
 * Tests the JSON form of claims in both directions: exact text when writing, equality of the whole
 * struct after a round trip, and the looser spellings that reading accepts. The failure cases
 * check only that an error comes back, not its wording.
 */
#include "pkg/jwt/claims.h"

#include <gtest/gtest.h>

namespace jwt {
namespace {

Seconds At(int64_t seconds) { return Seconds(std::chrono::seconds(seconds)); }

TEST(Claims, EncodesMembersInOrderAndLeavesOutEmptyOnes) {
  // Filled by position, so the order of the struct's members matters. The three times differ,
  // which would expose a mix-up between them.
  Claims full{"u", "i", "s", {"a", "b"}, At(3), At(2), At(1), "j"};
  EXPECT_EQ(EncodeClaims(full).value(),
            R"({"uid":"u","iss":"i","sub":"s","aud":["a","b"],"exp":3,"nbf":2,"iat":1,"jti":"j"})");
  EXPECT_EQ(EncodeClaims(Claims{}).value(), R"({"uid":""})");
}

TEST(Claims, RefusesTextThatIsNotUtf8) {
  Claims claims;
  // The byte 0xff cannot occur anywhere in UTF-8.
  claims.UserID = "\xff";
  EXPECT_FALSE(EncodeClaims(claims));
}

TEST(Claims, DecodesWhatItEncodes) {
  Claims full{"u", "i", "s", {"a", "b"}, At(3), At(2), At(1), "j"};
  Result<Claims> decoded = DecodeClaims(EncodeClaims(full).value());
  ASSERT_TRUE(decoded) << decoded.message();
  EXPECT_EQ(decoded.value(), full);
}

TEST(Claims, DecodesTheLenientForms) {
  // Both 1.7e9 and 1700000000.0 are parsed as floating-point numbers and must arrive as the same
  // whole second.
  Result<Claims> decoded =
      DecodeClaims(R"({"uid":"u","aud":"only","exp":1.7e9,"iat":1700000000.0,"nbf":null,"jti":null,"extra":[1]})");
  ASSERT_TRUE(decoded) << decoded.message();
  EXPECT_EQ(decoded->Audience, std::vector<std::string>{"only"});
  EXPECT_EQ(decoded->ExpiresAt, At(1700000000));
  EXPECT_EQ(decoded->IssuedAt, At(1700000000));
  EXPECT_FALSE(decoded->NotBefore);
  EXPECT_EQ(decoded->ID, "");
}

TEST(Claims, RejectsMembersOfTheWrongShape) {
  // 1e300 is a whole number but beyond the int64 range, while the "nbf" value fits only an
  // unsigned 64-bit integer.
  const char* payloads[] = {
      R"(not json)",          R"(["uid"])",           R"({"uid":7})",
      R"({"sub":true})",      R"({"aud":["a",1]})",   R"({"aud":{}})",
      R"({"exp":"1700000000"})", R"({"exp":1.5})",    R"({"iat":1e300})",
      R"({"nbf":18446744073709551615})",
  };
  for (const char* payload : payloads) EXPECT_FALSE(DecodeClaims(payload)) << payload;
}

}  // namespace
}  // namespace jwt
