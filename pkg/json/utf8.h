#pragma once
// UTF-8 decoding with the error behaviour the encoder and the validator share:
// every byte that does not start a well-formed sequence counts as one bad
// code point on its own.
#include <cstddef>
#include <string_view>

namespace json::utf8 {

struct Rune {
  char32_t value = 0;
  std::size_t size = 1;
  bool valid = false;
};

// Decodes the code point starting at text[pos] (pos < text.size()). Truncated
// sequences, overlong forms, surrogates and values above U+10FFFF give
// valid = false with size 1.
inline Rune Decode(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t size = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t value = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {};
  }
  if (pos + size > text.size()) return {};
  for (std::size_t i = 1; i < size; ++i) {
    const unsigned char b = byte(pos + i);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return {};
    value = (value << 6) | (b & 0x3F);
  }
  return {value, size, true};
}

// The number of code points, each bad byte counting as one.
inline std::size_t CountRunes(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += Decode(text, pos).size) ++count;
  return count;
}

}  // namespace json::utf8
