/*
 * Measures and trims white space in UTF-8 text through string views, without copying it. Both trim
 * functions ask SpaceLength about the current position, and it decodes one character there and
 * tests its code point. A length of 0 stands alike for empty text, an ordinary character and
 * undecodable bytes, so the left trim stops there, while the right trim has to step over them
 * itself.
 */
#include "pkg/csv/space.h"

#include <cstdint>

namespace csv {
namespace {

bool IsSpaceRune(uint32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Decodes one well-formed UTF-8 character of at most three bytes (every space
// character fits); `length` is 0 when the text starts with anything else.
uint32_t DecodeShort(std::string_view text, size_t& length) {
  length = 0;
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) {
    length = 1;
    return b0;
  }
  auto continuation = [&](size_t i) {
    return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  // Lead bytes 0xC0 and 0xC1 are refused as overlong. C2 A0 gives (2 << 6) | 0x20 = 0xA0.
  if ((b0 & 0xE0) == 0xC0 && b0 >= 0xC2 && continuation(1)) {
    length = 2;
    return (uint32_t(b0 & 0x1F) << 6) | (static_cast<unsigned char>(text[1]) & 0x3F);
  }
  if ((b0 & 0xF0) == 0xE0 && continuation(1) && continuation(2)) {
    const uint32_t r = (uint32_t(b0 & 0x0F) << 12) | (uint32_t(static_cast<unsigned char>(text[1]) & 0x3F) << 6) |
                       (static_cast<unsigned char>(text[2]) & 0x3F);
    if (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF)) return 0;
    length = 3;
    return r;
  }
  return 0;
}

}  // namespace

size_t SpaceLength(std::string_view text) {
  size_t length = 0;
  const uint32_t r = DecodeShort(text, length);
  return length > 0 && IsSpaceRune(r) ? length : 0;
}

std::string_view TrimLeft(std::string_view text) {
  while (size_t n = SpaceLength(text)) text.remove_prefix(n);
  return text;
}

std::string_view TrimSpace(std::string_view text) {
  text = TrimLeft(text);
  // Ends after the last character that is not space: "a b " moves it to 1, then to 3, so the inner
  // space stays.
  size_t end = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (size_t n = SpaceLength(text.substr(i))) {
      i += n;
      continue;
    }
    size_t length = 0;
    DecodeShort(text.substr(i), length);
    // Undecoded bytes, four-byte characters included, pass as text one byte at a time.
    i += length > 0 ? length : 1;
    end = i;
  }
  return text.substr(0, end);
}

}  // namespace csv
