// Token verification and its decoding steps on any text. Input: the token.
#include <chrono>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "pkg/jwt/base64url.h"
#include "pkg/jwt/claims.h"
#include "pkg/jwt/hs256.h"
#include "pkg/jwt/jwt.h"

namespace {

constexpr std::string_view kKey = "fuzzing-key";

const jwt::JWTinterface& Tokens() {
  static const auto tokens = jwt::NewJWT(
      {[] { return std::string(kKey); }, []() -> Result<int64_t> { return int64_t{3600}; }},
      [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)); });
  return *tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view text = fuzz::Text(data, size);

  if (Result<std::string> bytes = jwt::DecodeBase64URL(text)) {
    fuzz::Check(jwt::EncodeBase64URL(bytes.value()) == text, "base64url decoding is the inverse of encoding");
  }
  fuzz::Check(jwt::DecodeBase64URL(jwt::EncodeBase64URL(text)).value() == text, "any bytes survive base64url");

  if (Result<jwt::Claims> claims = jwt::DecodeClaims(text)) {
    if (Result<std::string> encoded = jwt::EncodeClaims(claims.value())) {
      Result<jwt::Claims> again = jwt::DecodeClaims(encoded.value());
      fuzz::Check(again.ok() && again.value() == claims.value(), "encoded claims decode to the same claims");
    }
  }

  // A token that verifies carries the signature of its first two parts
  // under the key, in the one encoding that has.
  if (Tokens().VerifyToken(std::string(text))) {
    const size_t dot = text.rfind('.');
    Result<std::string> signature = jwt::SignHS256(std::string(kKey), text.substr(0, dot));
    fuzz::Check(signature.ok() && jwt::EncodeBase64URL(signature.value()) == text.substr(dot + 1),
                "only a token signed with the key verifies");
  }
  return 0;
}
