/*
 * Checks SignHS256 against a published vector, and VerifyHS256 against the right MAC, a changed
 * bit, a shortened MAC and a different key.
 */
#include "pkg/jwt/hs256.h"

#include <gtest/gtest.h>

namespace jwt {
namespace {

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // An unsigned byte keeps the shifted index within 0 to 15: 0x5b gives "5", then "b".
  for (unsigned char byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 0xf];
  }
  return out;
}

// RFC 4231, test case 2.
constexpr const char* kKey = "Jefe";
constexpr const char* kMessage = "what do ya want for nothing?";
constexpr const char* kMac = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";

TEST(HS256, MatchesTheStandardTestVector) {
  Result<std::string> mac = SignHS256(kKey, kMessage);
  ASSERT_TRUE(mac) << mac.message();
  EXPECT_EQ(Hex(mac.value()), kMac);
}

TEST(HS256, VerifiesOnlyTheExactMac) {
  std::string mac = SignHS256(kKey, kMessage).value();
  EXPECT_TRUE(VerifyHS256(kKey, kMessage, mac).value());

  std::string flipped = mac;
  // Byte 31 is the last of the 32, so a comparison that stopped early would miss this change.
  flipped[31] ^= 1;
  EXPECT_FALSE(VerifyHS256(kKey, kMessage, flipped).value());
  EXPECT_FALSE(VerifyHS256(kKey, kMessage, mac.substr(0, 16)).value());
  EXPECT_FALSE(VerifyHS256("jefe", kMessage, mac).value());
}

}  // namespace
}  // namespace jwt
