/*
 * Computes an HMAC-SHA256 through OpenSSL and checks one by computing it again. VerifyHS256 calls
 * SignHS256 and compares the two MACs, so a failure to compute comes back as an error and not as
 * false.
 */
#include "pkg/jwt/hs256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>

namespace jwt {

Result<std::string> SignHS256(std::string_view key, std::string_view message) {
  // HMAC takes the key length as an int, so a larger size would not survive the cast below.
  if (key.size() > INT_MAX) return Err("HMAC-SHA256 key of " + std::to_string(key.size()) + " bytes is too long");
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // OpenSSL wants a valid pointer even for a key of length zero.
  static const unsigned char kNoKey = 0;
  const void* key_bytes = key.empty() ? &kNoKey : static_cast<const void*>(key.data());
  const auto* data = reinterpret_cast<const unsigned char*>(message.data());
  if (HMAC(EVP_sha256(), key_bytes, static_cast<int>(key.size()), data, message.size(), mac, &length) == nullptr) {
    return Err("HMAC-SHA256 failed in the OpenSSL library");
  }
  return std::string(reinterpret_cast<const char*>(mac), length);
}

Result<bool> VerifyHS256(std::string_view key, std::string_view message, std::string_view signature) {
  Result<std::string> expected = SignHS256(key, message);
  if (!expected) return expected.error();
  // The size test comes first because CRYPTO_memcmp reads the full 32 bytes from both sides.
  return signature.size() == expected->size() &&
         CRYPTO_memcmp(signature.data(), expected->data(), expected->size()) == 0;
}

}  // namespace jwt
