/*
 * Walks a text one character at a time, copies those that Hidden does not list and writes the
 * others, and bytes that do not decode, as escapes.
 */
#include "pkg/importer/visible_text.h"

#include <cstdio>

#include "pkg/json/utf8.h"

namespace importer {
namespace {

bool Hidden(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0)) return true;  // controls and the no-break space
  switch (c) {
    case 0xAD: case 0x34F: case 0x61C: case 0x115F: case 0x1160: case 0x1680: case 0x17B4: case 0x17B5:
    case 0x180E: case 0x3000: case 0x3164: case 0xFEFF: case 0xFFA0:
      return true;
    default:
      break;
  }
  return (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFFF0 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE0FFF);
}

}  // namespace

std::string Visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const json::utf8::Rune rune = json::utf8::Decode(text, pos);
    char escape[16];
    if (!rune.valid) {
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[pos]));
      out.append(escape);
    } else if (Hidden(rune.value)) {
      const auto code = static_cast<unsigned>(rune.value);
      std::snprintf(escape, sizeof escape, code > 0xFFFF ? "\\U%08X" : "\\u%04X", code);
      out.append(escape);
    } else {
      out.append(text.substr(pos, rune.size));
    }
    // Moves past a bad byte too, so Decode has to give it a size above zero or the loop would not
    // end.
    pos += rune.size;
  }
  return out;
}

}  // namespace importer
