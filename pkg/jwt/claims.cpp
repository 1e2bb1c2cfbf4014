/*
 * Translates token claims to JSON text and back. Writing fills an ordered object, so the order of
 * the assignments is the order of the output. Reading parses the text once and then hands the
 * object to small readers, which leave their target alone when a member is missing or null and
 * return an error when it has the wrong shape. Library exceptions from writing and parse failures
 * both come back as error results.
 */
#include "pkg/jwt/claims.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>

namespace jwt {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

void PutText(ordered_json& out, const char* key, const std::string& text) {
  if (!text.empty()) out[key] = text;
}

void PutTime(ordered_json& out, const char* key, const std::optional<Seconds>& time) {
  if (time) out[key] = time->time_since_epoch().count();
}

Status ReadText(const json& in, const char* key, std::string& out) {
  auto member = in.find(key);
  if (member == in.end() || member->is_null()) return {};
  if (!member->is_string()) return Err(std::string("claim \"") + key + "\" is not a text");
  out = member->get<std::string>();
  return {};
}

// A single text becomes a list of one. Entries read before a bad one stay in `out`, but
// DecodeClaims drops the whole Claims object on an error.
Status ReadAudience(const json& in, std::vector<std::string>& out) {
  auto member = in.find("aud");
  if (member == in.end() || member->is_null()) return {};
  if (member->is_string()) {
    out = {member->get<std::string>()};
    return {};
  }
  if (!member->is_array()) return Err("claim \"aud\" is neither a text nor a list of texts");
  for (const json& entry : *member) {
    if (!entry.is_string()) return Err("claim \"aud\" holds an entry that is not a text");
    out.push_back(entry.get<std::string>());
  }
  return {};
}

// The messages are sentence endings; ReadTime puts the claim's name in front, as in: claim "exp"
// is out of range.
Result<int64_t> WholeSeconds(const json& number) {
  // nlohmann counts unsigned numbers as integers too, so they are taken first.
  if (number.is_number_unsigned()) {
    uint64_t value = number.get<uint64_t>();
    // Without this check 18446744073709551615 would turn into -1 in the cast.
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return Err("is out of range");
    return static_cast<int64_t>(value);
  }
  if (number.is_number_integer()) return number.get<int64_t>();
  if (!number.is_number_float()) return Err("is not a number");
  double value = number.get<double>();
  // 1.7e9 passes and 1.5 does not. Infinity equals its own truncation, so it needs the separate
  // test.
  if (!std::isfinite(value) || std::trunc(value) != value) return Err("is not a whole number of seconds");
  // 2^63 itself is exactly representable and lies one past the int64 range.
  if (value < -0x1p63 || value >= 0x1p63) return Err("is out of range");
  return static_cast<int64_t>(value);
}

Status ReadTime(const json& in, const char* key, std::optional<Seconds>& out) {
  auto member = in.find(key);
  if (member == in.end() || member->is_null()) return {};
  Result<int64_t> seconds = WholeSeconds(*member);
  if (!seconds) return Err(std::string("claim \"") + key + "\" " + seconds.message());
  out = Seconds(std::chrono::seconds(seconds.value()));
  return {};
}

}  // namespace

Result<std::string> EncodeClaims(const Claims& claims) {
  ordered_json out;
  out["uid"] = claims.UserID;
  PutText(out, "iss", claims.Issuer);
  PutText(out, "sub", claims.Subject);
  // Written as a list even when it has one entry.
  if (!claims.Audience.empty()) out["aud"] = claims.Audience;
  PutTime(out, "exp", claims.ExpiresAt);
  PutTime(out, "nbf", claims.NotBefore);
  PutTime(out, "iat", claims.IssuedAt);
  PutText(out, "jti", claims.ID);
  // dump() throws on text that is not valid UTF-8. The exception type is shared by both JSON value
  // types, so this handler also catches it for ordered_json.
  try {
    return out.dump();
  } catch (const json::type_error& e) {
    return Err(std::string("claims cannot be written as JSON: ") + e.what());
  }
}

Result<Claims> DecodeClaims(std::string_view json_text) {
  // The last argument turns exceptions off, so bad syntax gives a discarded value.
  json in = json::parse(json_text, nullptr, false);
  if (in.is_discarded()) return Err("claims are not valid JSON");
  if (!in.is_object()) return Err("claims are not a JSON object");
  Claims claims;
  // The list is built in full before the loop starts, so all readers run, from left to right. The
  // loop then reports the first failure in list order: if both "uid" and "exp" are bad, the
  // message is about "uid".
  for (Status read : {ReadText(in, "uid", claims.UserID), ReadText(in, "iss", claims.Issuer),
                      ReadText(in, "sub", claims.Subject), ReadAudience(in, claims.Audience),
                      ReadTime(in, "exp", claims.ExpiresAt), ReadTime(in, "nbf", claims.NotBefore),
                      ReadTime(in, "iat", claims.IssuedAt), ReadText(in, "jti", claims.ID)}) {
    if (!read) return read.error();
  }
  return claims;
}

}  // namespace jwt
