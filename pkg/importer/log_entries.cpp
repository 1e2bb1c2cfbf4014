/*
 * Scans the log one character at a time and keeps its place in members, so a piece may end
 * anywhere, even between a backslash and the character it escapes. Feed finds where an entry ends;
 * decodeEntry parses the gathered text and passes the result to the callback.
 */
#include "pkg/importer/log_entries.h"

namespace importer {
namespace {

bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

LogEntries::State LogEntries::Feed(std::string_view piece, const Each& each) {
  for (size_t i = 0; i < piece.size() && state_ == State::kReading; ++i) {
    const char c = piece[i];
    if (expect_ == Expect::kInEntry) {
      entry_.push_back(c);
      if (in_string_) {
        if (escaped_) escaped_ = false;
        else if (c == '\\') escaped_ = true;
        else if (c == '"') in_string_ = false;
      } else if (c == '"') {
        in_string_ = true;
      } else if (c == '{' || c == '[') {
        // Both kinds of bracket share one count; a mismatched pair such as {] also brings it to
        // zero and is then refused by the parse.
        ++depth_;
      } else if ((c == '}' || c == ']') && --depth_ == 0) {
        decodeEntry(each);
      }
      continue;
    }
    if (Space(c)) continue;
    switch (expect_) {
      case Expect::kOpen:
        if (c == '[') expect_ = Expect::kFirst;
        else state_ = State::kBroken;
        break;
      case Expect::kFirst:
      case Expect::kEntry:
        if (c == '{') {
          expect_ = Expect::kInEntry;
          entry_.assign(1, c);
          depth_ = 1;
        } else if (c == ']' && expect_ == Expect::kFirst) {
          // Accepted before the first entry but not after a comma: [] ends the array, [{...},]
          // breaks it.
          state_ = State::kEnded;
        } else {
          state_ = State::kBroken;
        }
        break;
      case Expect::kNext:
        if (c == ',') expect_ = Expect::kEntry;
        else if (c == ']') state_ = State::kEnded;
        else state_ = State::kBroken;
        break;
      case Expect::kInEntry:
        break;
    }
  }
  return state_;
}

void LogEntries::decodeEntry(const Each& each) {
  expect_ = Expect::kNext;
  const json::Value parsed = json::Value::parse(entry_, nullptr, false);
  entry_.clear();
  if (!parsed.is_object()) {
    state_ = State::kBroken;
    return;
  }
  ImportLog entry;
  try {
    // value() gives the default for a missing member but throws for one of the wrong type, such as
    // "row":"9".
    entry = ImportLog{parsed.value("row", int64_t{0}), parsed.value("status", std::string()),
                      parsed.value("data", std::string()), parsed.value("message", std::string())};
  } catch (const json::Value::exception&) {
    state_ = State::kBroken;
    return;
  }
  each(std::move(entry));
}

}  // namespace importer
