/*
 * Goes through a row's fields in order and returns the first reason found why the database would
 * refuse the text.
 */
#include "pkg/importer/storable_text.h"

#include "pkg/json/utf8.h"

namespace importer {
namespace {

std::optional<std::string_view> Problem(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    // NUL is valid UTF-8, so it needs a test of its own before the decoding.
    if (byte == 0) return kHoldsNUL;
    if (byte < 0x80) {
      ++pos;
      continue;
    }
    const json::utf8::Rune rune = json::utf8::Decode(text, pos);
    if (!rune.valid) return kNotUTF8;
    pos += rune.size;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> UnstorableText(const csv::Record& row) {
  for (std::string_view field : row) {
    if (auto problem = Problem(field)) return problem;
  }
  return std::nullopt;
}

}  // namespace importer
