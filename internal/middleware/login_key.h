#pragma once
// Where the login record of a token lives.
#include <optional>
#include <string>
#include <string_view>

namespace middleware {

// "session_login:<uid>:<token>", the one key that login writes for `token`,
// where <uid> is the text member "uid" of the token's payload (its second
// dot-separated part, unpadded base64url JSON). Neither the signature nor the
// times are checked: the record's existence decides. Nothing when the payload
// does not decode or has no text "uid".
std::optional<std::string> LoginRecordKey(std::string_view token);

}  // namespace middleware
