/*
 * Drives token issue and verification through the JWTinterface with a secret, lifetime and clock
 * that each test can change. The fixture's Issue makes genuine tokens, and Forge builds signed
 * tokens with headers or payloads that GenerateToken would not produce. Most checks compare the
 * exact error message, which also pins down the order in which VerifyToken applies its checks.
 */
#include "pkg/jwt/jwt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "pkg/jwt/base64url.h"

namespace jwt {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

constexpr const char* kUser = "01HXAMPLE0USER0ID000000000";
constexpr const char* kHS256Header = R"({"alg":"HS256","typ":"JWT"})";

// 2024-05-01 12:00:00 UTC.
const sys_seconds kNoon = sys_days{2024y / May / 1} + 12h;

std::string Part(std::string_view bytes) { return EncodeBase64URL(bytes); }

// A token over the given header and payload, signed with HMAC under `digest`.
std::string Forge(const std::string& header, const std::string& payload, const std::string& key,
                  const EVP_MD* digest = EVP_sha256()) {
  std::string input = Part(header) + "." + Part(payload);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // OpenSSL is called directly, so the digest can differ from SHA-256 and the signature does not
  // depend on SignHS256.
  HMAC(digest, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(input.data()),
       input.size(), mac, &length);
  return input + "." + Part(std::string(reinterpret_cast<const char*>(mac), length));
}

std::string EpochText(sys_seconds time) { return std::to_string(time.time_since_epoch().count()); }

// Needs a token with two dots and a payload that decodes; value() is taken without a check.
std::string PayloadOf(const std::string& token) {
  size_t first = token.find('.');
  size_t second = token.find('.', first + 1);
  return DecodeBase64URL(std::string_view(token).substr(first + 1, second - first - 1)).value();
}

// The three lambdas capture the fixture and read its fields at each call, so a test that assigns
// secret, lifetime or now changes what the existing tokens object sees next.
class TokenTest : public ::testing::Test {
 protected:
  std::string secret = "first-secret";
  Result<int64_t> lifetime = int64_t{3600};
  // The extra 700 ms makes the tests notice whether times are cut to whole seconds.
  system_clock::time_point now = kNoon + 700ms;
  std::shared_ptr<JWTinterface> tokens =
      NewJWT(Settings{[this] { return secret; }, [this] { return lifetime; }}, [this] { return now; });

  // A failure is recorded by EXPECT_TRUE and an empty string returned, because a helper that
  // returns a value cannot use ASSERT_TRUE.
  std::string Issue() {
    Result<std::string> token = tokens->GenerateToken(kUser);
    EXPECT_TRUE(token) << token.message();
    return token.ok() ? token.value() : "";
  }
};

TEST_F(TokenTest, IssuedTokenVerifiesToItsClaims) {
  Result<Claims> claims = tokens->VerifyToken(Issue());
  ASSERT_TRUE(claims) << claims.message();
  // Both times are whole: 12:00:00.700 is cut to 12:00:00 for the issue time, and 3600 seconds
  // later is 13:00:00.
  EXPECT_EQ(claims.value(), (Claims{kUser, "veyra-platform", kUser, {}, kNoon + 1h, std::nullopt, kNoon, ""}));
}

TEST_F(TokenTest, IssuedTokenHasTheFixedHeaderAndPayloadOrder) {
  std::string token = Issue();
  EXPECT_EQ(DecodeBase64URL(token.substr(0, token.find('.'))).value(), kHS256Header);
  // Issued at 12:00:00.700 with a lifetime of 3600: both times cut to whole seconds.
  EXPECT_EQ(PayloadOf(token), std::string(R"({"uid":")") + kUser + R"(","iss":"veyra-platform","sub":")" + kUser +
                                  R"(","exp":)" + EpochText(kNoon + 1h) + R"(,"iat":)" + EpochText(kNoon) + "}");
}

TEST_F(TokenTest, IssuedTokenExpiresAfterItsLifetime) {
  std::string token = Issue();
  // 12:59:59.999 is cut to 12:59:59, still before the expiry of 13:00:00. One millisecond later
  // the current second equals the expiry and the token is refused.
  now = kNoon + 1h - 1ms;
  EXPECT_TRUE(tokens->VerifyToken(token));
  now = kNoon + 1h;
  EXPECT_EQ(tokens->VerifyToken(token).message(), "token has invalid claims: token is expired");
}

TEST_F(TokenTest, ChangedSecretRejectsEarlierTokensAtOnce) {
  std::string token = Issue();
  secret = "second-secret";
  EXPECT_EQ(tokens->VerifyToken(token).message(), "token signature is invalid");
  // A token issued after the change is signed with the new secret, so the same object accepts it.
  EXPECT_TRUE(tokens->VerifyToken(Issue()));
}

TEST_F(TokenTest, LifetimeErrorIsReturnedUnchanged) {
  // Any error will do here; the point is that GenerateToken passes it on with no prefix of its
  // own.
  lifetime = Err(R"(strconv.Atoi: parsing "1e+06": invalid syntax)");
  Result<std::string> token = tokens->GenerateToken(kUser);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.message(), R"(strconv.Atoi: parsing "1e+06": invalid syntax)");
}

TEST_F(TokenTest, LifetimeBeyondTheTimeRangeFails) {
  // The largest int64_t plus the current time overflows, so no token may come out.
  lifetime = std::numeric_limits<int64_t>::max();
  EXPECT_FALSE(tokens->GenerateToken(kUser));
}

TEST_F(TokenTest, EmptySecretNeitherSignsNorVerifies) {
  // Issued while the secret is still set, so the later refusal can only come from the empty key.
  std::string token = Issue();
  secret = "";
  EXPECT_FALSE(tokens->GenerateToken(kUser));
  EXPECT_FALSE(tokens->VerifyToken(token));
  // This token's MAC is right for the empty key, so a verifier that went on to compare signatures
  // would accept it.
  EXPECT_FALSE(tokens->VerifyToken(Forge(kHS256Header, R"({"uid":"x"})", "")));
}

TEST_F(TokenTest, OnlyHS256IsAccepted) {
  const std::string payload = R"({"uid":"x"})";
  // The signed entries carry a correct MAC under the current secret, so only the method check can
  // refuse them. "none" has an empty signature, and the last three cover wrong letter case, a
  // missing "alg" and an "alg" that is not text. The match is on the exact name.
  const std::string tokens_of_other_methods[] = {
      Forge(R"({"alg":"HS512","typ":"JWT"})", payload, secret, EVP_sha512()),
      Forge(R"({"alg":"HS384","typ":"JWT"})", payload, secret, EVP_sha384()),
      Part(R"({"alg":"none","typ":"JWT"})") + "." + Part(payload) + ".",
      Forge(R"({"alg":"hs256","typ":"JWT"})", payload, secret),
      Forge(R"({"typ":"JWT"})", payload, secret),
      Forge(R"({"alg":["HS256"]})", payload, secret),
  };
  for (const std::string& token : tokens_of_other_methods) {
    EXPECT_EQ(tokens->VerifyToken(token).message(), "invalid signing method") << token;
  }
}

// One payload and the outcome expected of it; `name` labels the case in a failure.
struct TimeCase {
  const char* name;
  std::string payload;
  const char* error;  // nullptr: the token is valid
};

// The cases lie on either side of the current second, 12:00:00: "exp" must be later than it, "iat"
// and "nbf" may equal it. The largest int64_t as "exp" passes because the comparison stays in
// seconds and is not converted to a finer unit.
TEST_F(TokenTest, TimeClaimsAreCheckedAgainstTheClock) {
  // The clock reads 12:00:00.700.
  const TimeCase cases[] = {
      {"exp one second past", R"({"uid":"x","exp":)" + EpochText(kNoon - 1s) + "}",
       "token has invalid claims: token is expired"},
      {"exp at the current second", R"({"uid":"x","exp":)" + EpochText(kNoon) + "}",
       "token has invalid claims: token is expired"},
      {"exp next second", R"({"uid":"x","exp":)" + EpochText(kNoon + 1s) + "}", nullptr},
      {"iat next second", R"({"uid":"x","iat":)" + EpochText(kNoon + 1s) + "}",
       "token has invalid claims: token used before issued"},
      {"iat current second", R"({"uid":"x","iat":)" + EpochText(kNoon) + "}", nullptr},
      {"nbf next second", R"({"uid":"x","nbf":)" + EpochText(kNoon + 1s) + "}",
       "token has invalid claims: token is not valid yet"},
      {"nbf current second", R"({"uid":"x","nbf":)" + EpochText(kNoon) + "}", nullptr},
      {"exp beyond the nanosecond clock range", R"({"uid":"x","exp":9223372036854775807})", nullptr},
      {"no time claims", R"({"uid":"x"})", nullptr},
  };
  for (const TimeCase& c : cases) {
    // The signature is right in each case, so the time claims alone decide the result.
    Result<Claims> claims = tokens->VerifyToken(Forge(kHS256Header, c.payload, secret));
    if (c.error == nullptr) {
      EXPECT_TRUE(claims) << c.name << ": " << claims.message();
    } else {
      // An accepted token gives "" here, which differs from the expected text and so fails the
      // case without asking a success for its message.
      EXPECT_EQ(claims.ok() ? "" : claims.message(), c.error) << c.name;
    }
  }
}

TEST_F(TokenTest, TamperedTokensFailTheSignature) {
  std::string token = Issue();
  size_t first = token.find('.');
  size_t second = token.find('.', first + 1);
  std::string payload = PayloadOf(token);
  // Only the first occurrence of the user, the one in "uid", changes from "01" to "02". The
  // payload stays valid JSON of the same length, so nothing before the signature check can refuse
  // it.
  payload.replace(payload.find(kUser), 2, "02");
  // The piece from the second dot on is kept, so the changed payload travels with the old
  // signature.
  std::string other_user = token.substr(0, first + 1) + Part(payload) + token.substr(second);
  // 32 bytes is the right length for a MAC, so the refusal comes from the comparison and not from
  // the size.
  std::string other_signature = token.substr(0, second + 1) + Part(std::string(32, 'x'));

  for (const std::string& tampered : {other_user, other_signature}) {
    EXPECT_EQ(tokens->VerifyToken(tampered).message(), "token signature is invalid");
  }
}

TEST_F(TokenTest, MalformedTokensAreRejected) {
  std::string token = Issue();
  size_t first = token.find('.');
  size_t second = token.find('.', first + 1);
  std::string header = token.substr(0, first);
  std::string payload = token.substr(first + 1, second - first - 1);
  std::string signature = token.substr(second + 1);
  ASSERT_NE(payload.size() % 4, 0u) << "the padding cases below need a payload that base64 would pad";

  // Three groups: a wrong number of segments, characters that unpadded base64url does not allow,
  // and parts that decode to the wrong JSON. Those that keep the genuine signature still fail as
  // malformed, since decoding precedes the signature check.
  const std::string malformed[] = {
      "",
      header + "." + payload,
      token + ".",
      token + "." + signature,
      header + "." + payload + "==." + signature,
      header + "=." + payload + "." + signature,
      header + "." + payload + "." + signature + "=",
      header + "." + payload + "+." + signature,
      header + "." + Part("not json") + "." + signature,
      Part("[]") + "." + payload + "." + signature,
      header + "." + Part(R"({"uid":1})") + "." + signature,
      header + "." + Part(R"({"uid":"x","exp":"soon"})") + "." + signature,
  };
  for (const std::string& bad : malformed) {
    Result<Claims> claims = tokens->VerifyToken(bad);
    ASSERT_FALSE(claims) << bad;
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the detail after it free.
    EXPECT_EQ(claims.message().rfind("token is malformed: ", 0), 0u) << bad << " -> " << claims.message();
  }
}

// The widely published example token of RFC 7519 implementations, signed
// with the key "your-256-bit-secret".
TEST(TokenInterop, VerifiesATokenSignedElsewhere) {
  // Verification does not read the lifetime, so 60 has no effect. The clock defaults to the system
  // clock, which must stand at or after the issue time checked below.
  auto tokens = NewJWT(Settings{[] { return std::string("your-256-bit-secret"); }, [] { return Result<int64_t>(60); }});
  Result<Claims> claims = tokens->VerifyToken(
      "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2MjM5MDIyfQ."
      "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c");
  ASSERT_TRUE(claims) << claims.message();
  EXPECT_EQ(claims->Subject, "1234567890");
  EXPECT_EQ(claims->IssuedAt, sys_seconds(1516239022s));
}

}  // namespace
}  // namespace jwt
