/*
 * Issues and verifies compact HS256 tokens. Both directions first fetch the key through
 * SigningKey. GenerateToken then fills the claims from the clock and the lifetime, encodes them
 * and signs the encoded text. VerifyToken splits the token and decodes all three parts before it
 * judges the method, the times and finally the signature, so a token with several faults reports
 * the first in that order.
 */
#include "pkg/jwt/jwt.h"

#include <nlohmann/json.hpp>

#include <string_view>
#include <utility>

#include "pkg/jwt/base64url.h"
#include "pkg/jwt/hs256.h"

namespace jwt {
namespace {

constexpr std::string_view kHeader = R"({"alg":"HS256","typ":"JWT"})";
constexpr std::string_view kMethod = "HS256";

// The three parts of a compact token, still encoded.
struct Parts {
  std::string_view header;
  std::string_view payload;
  std::string_view signature;
};

Error Malformed(const std::string& why) { return Err("token is malformed: " + why); }
Error InvalidClaims(const std::string& why) { return Err("token has invalid claims: " + why); }

// Counts dots only: exactly two are needed, and empty parts pass. "a.b.c" has dots at 1 and 3,
// giving "a", "b" and "c". The parts are views, so the token's text must outlive them.
Result<Parts> Split(std::string_view token) {
  size_t first = token.find('.');
  // Without a first dot the search must not go on: npos + 1 wraps to 0.
  size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    return Malformed("token contains an invalid number of segments");
  }
  return Parts{token.substr(0, first), token.substr(first + 1, second - first - 1), token.substr(second + 1)};
}

Result<std::string> DecodePart(std::string_view part, const char* name) {
  Result<std::string> bytes = DecodeBase64URL(part);
  if (!bytes) return Malformed(std::string("could not base64url-decode ") + name + ": " + bytes.message());
  return bytes;
}

Result<std::string> SigningMethod(std::string_view encoded_header) {
  Result<std::string> text = DecodePart(encoded_header, "header");
  if (!text) return text.error();
  // The last argument turns exceptions off, so bad JSON yields a discarded value that the next
  // line tests.
  nlohmann::json header = nlohmann::json::parse(text.value(), nullptr, false);
  if (header.is_discarded() || !header.is_object()) return Malformed("header is not a JSON object");
  auto alg = header.find("alg");
  // A missing or non-text "alg" becomes an empty string, which VerifyToken refuses as a wrong
  // method and not as a malformed token.
  return alg != header.end() && alg->is_string() ? alg->get<std::string>() : std::string();
}

Seconds WholeSeconds(std::chrono::system_clock::time_point time) {
  // Floor rounds towards the past even before 1970, where a plain cast would round towards zero:
  // -0.5 s becomes -1, not 0.
  return std::chrono::floor<std::chrono::seconds>(time);
}

// Expiry must lie after now; issue and start times must not lie after it.
// The claims are whole seconds, so comparing with the current second gives
// the same answer as the exact time and cannot overflow.
Status CheckTimes(const Claims& claims, Seconds now) {
  // A token is already expired in the second that "exp" names, while "iat" and "nbf" equal to now
  // pass. A claim that is absent is not checked.
  if (claims.ExpiresAt && !(now < *claims.ExpiresAt)) return InvalidClaims("token is expired");
  if (claims.IssuedAt && now < *claims.IssuedAt) return InvalidClaims("token used before issued");
  if (claims.NotBefore && now < *claims.NotBefore) return InvalidClaims("token is not valid yet");
  return {};
}

}  // namespace

JWT::JWT(Settings config, Clock now) : config_(std::move(config)), now_(std::move(now)) {}

Result<std::string> JWT::SigningKey() const {
  std::string key = config_.secret();
  // SignHS256 accepts an empty key, so this is the place that refuses it, for signing and
  // verifying alike.
  if (key.empty()) return Err("jwt.secret is empty: tokens are neither signed nor verified without a key");
  return key;
}

Result<std::string> JWT::GenerateToken(const std::string& user_id) const {
  Result<std::string> key = SigningKey();
  if (!key) return key.error();
  Result<int64_t> lifetime = config_.lifetime();
  if (!lifetime) return lifetime.error();

  Claims claims;
  claims.UserID = user_id;
  claims.Issuer = kIssuer;
  claims.Subject = user_id;
  // The clock is read once for each time claim.
  claims.IssuedAt = WholeSeconds(now_());
  int64_t expires = 0;
  // The builtin returns true when the sum does not fit in int64_t, so a huge lifetime becomes an
  // error instead of wrapping to a time in the past.
  if (__builtin_add_overflow(WholeSeconds(now_()).time_since_epoch().count(), lifetime.value(), &expires)) {
    return Err("token lifetime of " + std::to_string(lifetime.value()) + " seconds is out of range");
  }
  claims.ExpiresAt = Seconds(std::chrono::seconds(expires));

  Result<std::string> payload = EncodeClaims(claims);
  if (!payload) return payload.error();
  std::string signing_input = EncodeBase64URL(kHeader) + "." + EncodeBase64URL(payload.value());
  Result<std::string> signature = SignHS256(key.value(), signing_input);
  if (!signature) return signature.error();
  return signing_input + "." + EncodeBase64URL(signature.value());
}

Result<Claims> JWT::VerifyToken(const std::string& token) const {
  Result<std::string> key = SigningKey();
  if (!key) return key.error();

  Result<Parts> parts = Split(token);
  if (!parts) return parts.error();
  Result<std::string> method = SigningMethod(parts->header);
  if (!method) return method.error();
  Result<std::string> payload = DecodePart(parts->payload, "claims");
  if (!payload) return payload.error();
  Result<Claims> claims = DecodeClaims(payload.value());
  if (!claims) return Malformed("could not JSON-decode claims: " + claims.message());
  Result<std::string> signature = DecodePart(parts->signature, "signature");
  if (!signature) return signature.error();

  if (method.value() != kMethod) return Err("invalid signing method");
  if (Status times = CheckTimes(claims.value(), WholeSeconds(now_())); !times) return times.error();

  // The MAC covers the encoded text as received, up to the second dot; encoding the claims again
  // could give other bytes. For "aa.bbb.cc" the length is 2 + 1 + 3 = 6, which is "aa.bbb".
  std::string_view signing_input(token.data(), parts->header.size() + 1 + parts->payload.size());
  Result<bool> valid = VerifyHS256(key.value(), signing_input, signature.value());
  // An error here means the MAC could not be computed; a mismatch arrives as false.
  if (!valid) return valid.error();
  if (!valid.value()) return Err("token signature is invalid");
  return claims;
}

std::shared_ptr<JWTinterface> NewJWT(Settings config, Clock now) {
  return std::make_shared<JWT>(std::move(config), std::move(now));
}

}  // namespace jwt
