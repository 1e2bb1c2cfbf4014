#pragma once
// Unpadded base64url (RFC 4648 section 5 without '='), the encoding of every
// part of a compact token.
#include <string>
#include <string_view>

#include "pkg/result/result.h"

namespace jwt {

std::string EncodeBase64URL(std::string_view bytes);

// Strict decoding: padding, characters outside the alphabet, an impossible
// length and stray bits in the last character are all rejected, so every
// byte string has exactly one accepted text.
Result<std::string> DecodeBase64URL(std::string_view text);

}  // namespace jwt
