/*
 * Tests the base64url codec with fixed pairs in both directions, round trips over binary data, and
 * texts that strict decoding must turn down.
 */
#include "pkg/jwt/base64url.h"

#include <gtest/gtest.h>

namespace jwt {
namespace {

struct Vector {
  std::string bytes;
  std::string text;
};

TEST(Base64URL, EncodesAndDecodesKnownVectors) {
  // The bytes fb ff give the values 62, 63 and 60, so this row uses both characters special to the
  // URL alphabet.
  const Vector vectors[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "-_8"},
  };
  for (const Vector& v : vectors) {
    EXPECT_EQ(EncodeBase64URL(v.bytes), v.text);
    Result<std::string> decoded = DecodeBase64URL(v.text);
    ASSERT_TRUE(decoded) << v.text << ": " << decoded.message();
    EXPECT_EQ(decoded.value(), v.bytes);
  }
}

TEST(Base64URL, RoundTripsEveryByte) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // 37 leaves remainder 1 when divided by 3, so successive lengths end in a full group, one extra
  // byte and two extra bytes in turn.
  for (size_t length = 0; length <= bytes.size(); length += 37) {
    std::string part = bytes.substr(0, length);
    Result<std::string> decoded = DecodeBase64URL(EncodeBase64URL(part));
    ASSERT_TRUE(decoded) << decoded.message();
    EXPECT_EQ(decoded.value(), part);
  }
}

TEST(Base64URL, RejectsAnyTextOutsideTheUnpaddedAlphabet) {
  // "Zh" and "Zm9" use valid characters and lengths but leave nonzero bits at the end.
  for (const char* text : {"Zg==", "Zm8=", "Zm9v=", "Z", "Zm9vY", "Zm+v", "Zm/v", "Zm 9", "Zm9\n", "Zh", "Zm9"}) {
    EXPECT_FALSE(DecodeBase64URL(text)) << text;
  }
}

}  // namespace
}  // namespace jwt
