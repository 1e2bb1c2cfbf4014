#include "pkg/helpers/password.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace helpers {
namespace {

bool IsBcryptPrefix(std::string_view hashed) {
  return hashed.size() > 4 && hashed[0] == '$' && hashed[1] == '2' &&
         (hashed[2] == 'a' || hashed[2] == 'b' || hashed[2] == 'y') && hashed[3] == '$';
}

// crypt() reads the password as a C string and would stop at a NUL byte, so
// "secret\0anything" would match the hash of "secret".
bool HoldsNul(std::string_view password) { return password.find('\0') != std::string_view::npos; }

}  // namespace

bool VerifyBcrypt(std::string_view hashed, std::string_view password) {
  // Only bcrypt hashes are accepted: libxcrypt would also check DES or MD5 ones.
  if (!IsBcryptPrefix(hashed) || HoldsNul(password)) return false;
  auto data = std::make_unique<crypt_data>();
  std::string setting(hashed);
  std::string phrase(password);
  const char* out = crypt_rn(phrase.c_str(), setting.c_str(), data.get(), sizeof *data);
  if (out == nullptr || out[0] == '*') return false;
  return std::strlen(out) == setting.size() && CRYPTO_memcmp(out, setting.data(), setting.size()) == 0;
}

Result<std::string> HashBcrypt(std::string_view password, int cost) {
  if (HoldsNul(password)) return Err("bcrypt: the password holds a NUL byte");
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn("$2b$", cost, nullptr, 0, salt, sizeof salt) == nullptr) {
    return Err(std::string("bcrypt: cannot make a salt: ") + std::strerror(errno));
  }
  auto data = std::make_unique<crypt_data>();
  std::string phrase(password);
  const char* out = crypt_rn(phrase.c_str(), salt, data.get(), sizeof *data);
  if (out == nullptr || out[0] == '*') return Err(std::string("bcrypt: hashing failed: ") + std::strerror(errno));
  return std::string(out);
}

}  // namespace helpers
