/*
 * Shortens log entries to their limits, writes an entry as JSON and decodes a stored log.
 */
#include "pkg/importer/import_log.h"

#include "pkg/importer/log_entries.h"

namespace importer {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

// The first `limit` bytes of `text`, short of a character cut in two, and "…";
// the text itself when it is not longer.
std::string Cut(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // text[end] is the first byte left out; while it is a UTF-8 continuation byte, the cut moves
  // back. With limit 2, "aé" (61 C3 A9) steps from A9 to C3 and gives "a…".
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  std::string out(text.substr(0, end));
  out.append(kEllipsis);
  return out;
}

}  // namespace

void LimitEcho(ImportLog& entry) {
  if (entry.Data.size() > kEchoLimit) {
    std::string echo = Cut(entry.Data, kEchoLimit);
    // The search needs the uncut Data, so Data is replaced only afterwards; only its first
    // occurrence is shortened.
    if (const size_t at = entry.Message.find(entry.Data); at != std::string::npos) {
      entry.Message.replace(at, entry.Data.size(), echo);
    }
    entry.Data = std::move(echo);
  }
  if (entry.Message.size() > kMessageLimit) entry.Message = Cut(entry.Message, kMessageLimit);
}

void AppendJSON(std::string& out, const ImportLog& entry) {
  out.append("{\"row\":");
  out.append(std::to_string(entry.Row));
  out.append(",\"status\":");
  json::AppendQuoted(out, entry.Status);
  out.append(",\"data\":");
  json::AppendQuoted(out, entry.Data);
  out.append(",\"message\":");
  json::AppendQuoted(out, entry.Message);
  out.push_back('}');
}

std::vector<ImportLog> DecodeLogs(std::string_view text) {
  std::vector<ImportLog> out;
  LogEntries entries;
  // Entries gathered before a failure or a premature end are dropped.
  if (entries.Feed(text, [&out](ImportLog&& entry) { out.push_back(std::move(entry)); }) != LogEntries::State::kEnded) {
    return {};
  }
  return out;
}

}  // namespace importer
