/*
 * Reads one record with a strict CSV reader and compares it with the expected names. A match
 * returns at once; a mismatch builds its message from both lists and, where one applies, a hint.
 * The fields are held by reference from the reader, so it must stay alive until the message is
 * built.
 */
#include "pkg/importer/header_check.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "pkg/csv/reader.h"
#include "pkg/csv/space.h"
#include "pkg/importer/visible_text.h"

namespace importer {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
  // char can hold for non-ASCII bytes.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool Matches(const std::vector<std::string_view>& got, const std::vector<std::string>& expected) {
  // Equal sizes are what make expected[i] valid in the loop below.
  if (got.size() != expected.size()) return false;
  for (size_t i = 0; i < got.size(); ++i) {
    if (Lower(csv::TrimSpace(got[i])) != Lower(csv::TrimSpace(expected[i]))) return false;
  }
  return true;
}

// What the header suggests about how the file was saved, if anything: NUL
// bytes between the letters come from UTF-16; a single field holding
// semicolons or tabs (and no comma) from another field separator, the more
// frequent one.
std::optional<std::string> Hint(const std::vector<std::string_view>& got) {
  // Checked before the separators, so a NUL in any field decides the hint however many fields
  // there are.
  for (std::string_view field : got) {
    if (field.find('\0') != std::string_view::npos) return "the file seems to be saved as UTF-16; save it as CSV UTF-8";
  }
  if (got.size() != 1 || got[0].find(',') != std::string_view::npos) return std::nullopt;
  const auto semicolons = std::count(got[0].begin(), got[0].end(), ';');
  const auto tabs = std::count(got[0].begin(), got[0].end(), '\t');
  if (semicolons == 0 && tabs == 0) return std::nullopt;
  // A tie goes to the semicolon: "a;b\tc" counts one of each and reports ';'.
  const std::string separator = semicolons >= tabs ? "';'" : "tab";
  return "the file seems to use " + separator + " between fields; save it as comma-separated (CSV)";
}

// A template because the expected names are strings and the fields read are views; show turns
// either into the text to print.
template <class Texts>
std::string Joined(const Texts& texts, std::string (*show)(std::string_view)) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out.append(", ");
    out.append(show(texts[i]));
  }
  return out;
}

std::string AsIs(std::string_view text) { return std::string(text); }

}  // namespace

Status CheckHeader(std::string_view bytes, const std::vector<std::string>& expected) {
  csv::Reader reader(bytes, csv::Mode::kStrict);
  const csv::Reader::Step step = reader.Read();
  if (step == csv::Reader::Step::kEnd) return Err("failed to read CSV headers: " + std::string(csv::kEOF));
  if (step == csv::Reader::Step::kRejected) return Err("failed to read CSV headers: " + reader.Error());
  const std::vector<std::string_view>& got = reader.Fields();
  if (Matches(got, expected)) return {};
  std::string message = "invalid CSV headers. Expected: " + Joined(expected, AsIs) + ". Got: " + Joined(got, Visible);
  if (auto hint = Hint(got)) message += "; " + *hint;
  return Err(std::move(message));
}

}  // namespace importer
