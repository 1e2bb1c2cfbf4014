/*
 * Trims, measures and upper-cases the text of import fields, and words the errors for names and
 * required values. CharCount and Upper walk the text through Decode, which reports a length of 0
 * for a malformed sequence; both then advance by one byte, so bad input neither stops them nor
 * loops forever. Upper writes each mapped character back with Encode, and NameError builds on
 * RequiredError and CharCount.
 */
#include "internal/importers/text.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

#include "pkg/csv/space.h"

namespace importers {
namespace {

// Decodes one UTF-8 character; `length` 0 for an invalid byte.
uint32_t Decode(std::string_view text, size_t& length) {
  // The first byte is read unconditionally, so `text` must not be empty; both callers' loops
  // ensure that.
  const auto b0 = static_cast<unsigned char>(text[0]);
  length = 0;
  if (b0 < 0x80) {
    length = 1;
    return b0;
  }
  size_t need;
  uint32_t r;
  // Lead bytes 0xC0 and 0xC1 could only encode ASCII in two bytes, so they are rejected here and
  // the later overlong test covers just three and four bytes.
  if ((b0 & 0xE0) == 0xC0 && b0 >= 0xC2) {
    need = 2;
    r = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    need = 3;
    r = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0 && b0 <= 0xF4) {
    need = 4;
    r = b0 & 0x07;
  } else {
    return 0;
  }
  if (text.size() < need) return 0;
  for (size_t i = 1; i < need; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: for C3 A9, 0x03 shifted by six plus 0x29 gives 0xE9.
    r = (r << 6) | (b & 0x3F);
  }
  const bool overlong = (need == 3 && r < 0x800) || (need == 4 && (r < 0x10000 || r > 0x10FFFF));
  // Surrogates and overlong forms leave `length` at 0, so callers treat their bytes as invalid one
  // by one.
  if (overlong || (r >= 0xD800 && r <= 0xDFFF)) return 0;
  length = need;
  return r;
}

void Encode(std::string& out, uint32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

// The case tables of C.UTF-8, loaded once; none when the locale is missing
// (then only ASCII letters change).
locale_t CaseLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

std::string Field(const csv::Record& row, size_t index) {
  if (index >= row.size()) return {};
  return std::string(csv::TrimSpace(row[index]));
}

size_t CharCount(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    size_t length = 0;
    Decode(text.substr(i), length);
    i += length > 0 ? length : 1;
  }
  return count;
}

std::string Upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const locale_t locale = CaseLocale();
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(b >= 'a' && b <= 'z' ? static_cast<char>(b - 'a' + 'A') : static_cast<char>(b));
      ++i;
      continue;
    }
    size_t length = 0;
    const uint32_t r = Decode(text.substr(i), length);
    if (length == 0) {
      // An invalid byte is copied unchanged, so two names that differ in such a byte stay
      // different.
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // The mapping is one character to one, so "ß" does not become "SS". The encoded length can
    // still change, which is why the result is built anew rather than in place.
    const uint32_t upper = locale ? static_cast<uint32_t>(towupper_l(static_cast<wint_t>(r), locale)) : r;
    Encode(out, upper);
    i += length;
  }
  return out;
}

std::optional<std::string> RequiredError(std::string_view value, std::string_view key) {
  if (value.empty()) return std::string(key) + " is required";
  return std::nullopt;
}

std::optional<std::string> NameError(std::string_view value, std::string_view key) {
  // An empty value stops here, so it does not also get the "at least 2 characters" error.
  if (auto required = RequiredError(value, key)) return required;
  const size_t count = CharCount(value);
  if (count < 2) return std::string(key) + " must be at least 2 characters";
  if (count > 255) return std::string(key) + " must be at most 255 characters";
  return std::nullopt;
}

}  // namespace importers
