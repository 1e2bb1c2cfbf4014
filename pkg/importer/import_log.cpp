/*
 * Converts import log entries to JSON and back. AppendJSON writes into the caller's string without
 * building a JSON value, ToJSON builds one, and DecodeLogs reads an array of objects with the same
 * four keys.
 */
#include "pkg/importer/import_log.h"

namespace importer {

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

json::Value ToJSON(const ImportLog& entry) {
  return json::Value{{"row", entry.Row}, {"status", entry.Status}, {"data", entry.Data}, {"message", entry.Message}};
}

std::vector<ImportLog> DecodeLogs(std::string_view text) {
  // With exceptions off, malformed text gives a discarded value, which is not an array either.
  const json::Value parsed = json::Value::parse(text, nullptr, false);
  if (!parsed.is_array()) return {};
  std::vector<ImportLog> out;
  out.reserve(parsed.size());
  // A missing key takes its default, but one item that is no object or holds a wrong type throws,
  // and that drops the whole list.
  try {
    for (const auto& item : parsed) {
      out.push_back(ImportLog{item.value("row", int64_t{0}), item.value("status", std::string()),
                              item.value("data", std::string()), item.value("message", std::string())});
    }
  } catch (const json::Value::exception&) {
    return {};
  }
  return out;
}

}  // namespace importer
