/*
 * Converts between bytes and unpadded base64url text by passing bits through a small integer
 * buffer. Encoding takes in 8 bits and gives out 6 at a time; decoding does the reverse, using a
 * lookup table built at compile time. Decoding reports bad input as an error and never returns
 * partial output.
 */
#include "pkg/jwt/base64url.h"

#include <array>
#include <cstdint>

namespace jwt {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr int8_t kInvalid = -1;

constexpr std::array<int8_t, 256> ReverseAlphabet() {
  std::array<int8_t, 256> table{};
  table.fill(kInvalid);
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
  return table;
}

constexpr std::array<int8_t, 256> kReverse = ReverseAlphabet();

}  // namespace

std::string EncodeBase64URL(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char byte : bytes) {
    // Older bits may run off the top; only the lowest `bits` bits are still pending, and the masks
    // drop the others.
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(buffer >> bits) & 0x3f];
    }
  }
  // Fills the last character with zero bits: "f" leaves the bits 10 after Z, which become 100000,
  // or g.
  if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 0x3f];
  return out;
}

Result<std::string> DecodeBase64URL(std::string_view text) {
  // A single leftover character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return Err("illegal base64url length " + std::to_string(text.size()));
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    int8_t value = kReverse[static_cast<unsigned char>(text[i])];
    if (value == kInvalid) return Err("illegal base64url data at input byte " + std::to_string(i));
    buffer = (buffer << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xff);
    }
  }
  // Leftover bits must be zero: "Zg" passes, but "Zh" leaves 0001. Empty text has no leftover
  // bits, so the size() - 1 below cannot wrap.
  if ((buffer & ((1u << bits) - 1)) != 0) {
    return Err("illegal base64url data at input byte " + std::to_string(text.size() - 1));
  }
  return out;
}

}  // namespace jwt
