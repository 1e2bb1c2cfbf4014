// E-mail address check: local-part "@" domain, where the local part is a
// dot-atom (or a quoted string) and the domain a host name of two or more
// labels whose last label starts with a letter. Letters beyond ASCII are
// accepted in both parts (internationalised addresses).
#include <cstddef>
#include <string_view>

#include "pkg/binding/validate.h"
#include "pkg/json/utf8.h"

namespace binding::detail {
namespace {

constexpr std::size_t kMaxLocalPart = 64;
constexpr std::size_t kMaxDomain = 255;
constexpr std::size_t kMaxLabel = 63;

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Steps over one non-ASCII code point of at least U+00A0 starting at pos.
bool SkipInternational(std::string_view text, std::size_t& pos) {
  const json::utf8::Rune rune = json::utf8::Decode(text, pos);
  if (!rune.valid || rune.value < 0xA0) return false;
  pos += rune.size;
  return true;
}

bool IsAtomText(char c) {
  return IsAsciiAlnum(c) || std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool IsDotAtom(std::string_view text) {
  bool after_dot = true;  // the start counts as after a dot: no leading dot
  for (std::size_t pos = 0; pos < text.size();) {
    const char c = text[pos];
    if (c == '.') {
      if (after_dot) return false;
      after_dot = true;
      ++pos;
      continue;
    }
    after_dot = false;
    if (static_cast<unsigned char>(c) >= 0x80) {
      if (!SkipInternational(text, pos)) return false;
    } else if (IsAtomText(c)) {
      ++pos;
    } else {
      return false;
    }
  }
  return !after_dot;
}

// "..." with printable characters, spaces and backslash-quoted pairs.
bool IsQuotedString(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  const std::string_view inner = text.substr(1, text.size() - 2);
  for (std::size_t pos = 0; pos < inner.size();) {
    const auto c = static_cast<unsigned char>(inner[pos]);
    if (c == '\\') {
      if (pos + 1 >= inner.size()) return false;
      const auto quoted = static_cast<unsigned char>(inner[pos + 1]);
      if (quoted < 0x20 && quoted != '\t') return false;
      if (quoted >= 0x7F) return false;
      pos += 2;
    } else if (c == '"') {
      return false;
    } else if (c >= 0x80) {
      if (!SkipInternational(inner, pos)) return false;
    } else if (c < 0x20 ? c != '\t' : c == 0x7F) {
      return false;
    } else {
      ++pos;
    }
  }
  return true;
}

// Letters, digits and inner hyphens; `last` labels must start with a letter.
bool IsLabel(std::string_view label, bool last) {
  if (label.empty() || label.size() > kMaxLabel || label.front() == '-' || label.back() == '-') return false;
  if (last && !IsAsciiLetter(label.front()) && static_cast<unsigned char>(label.front()) < 0x80) return false;
  for (std::size_t pos = 0; pos < label.size();) {
    const char c = label[pos];
    if (static_cast<unsigned char>(c) >= 0x80) {
      if (!SkipInternational(label, pos)) return false;
    } else if (IsAsciiAlnum(c) || c == '-') {
      ++pos;
    } else {
      return false;
    }
  }
  return true;
}

bool IsHostName(std::string_view domain) {
  if (domain.size() > kMaxDomain) return false;
  std::size_t labels = 0;
  while (true) {
    const std::size_t dot = domain.find('.');
    const bool last = dot == std::string_view::npos;
    if (!IsLabel(domain.substr(0, dot), last)) return false;
    ++labels;
    if (last) return labels >= 2;
    domain.remove_prefix(dot + 1);
  }
}

}  // namespace

bool IsEmail(std::string_view text) {
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos) return false;
  const std::string_view local = text.substr(0, at);
  if (local.empty() || local.size() > kMaxLocalPart) return false;
  if (!IsDotAtom(local) && !IsQuotedString(local)) return false;
  return IsHostName(text.substr(at + 1));
}

}  // namespace binding::detail
