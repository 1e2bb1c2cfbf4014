/*
 * Builds CSV text in one string, the header line first and then the rows as given, with a field
 * quoted only where its content calls for it.
 */
#include "pkg/csv/csv.h"
#include "pkg/csv/space.h"

namespace csv {
namespace {

bool NeedsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  // Space at the start forces quotes; space at the end alone does not.
  return SpaceLength(field) > 0;
}

void AppendField(std::string& out, std::string_view field) {
  if (!NeedsQuotes(field)) {
    out.append(field);
    return;
  }
  out.push_back('"');
  for (char c : field) {
    // A quote inside is doubled: a"b becomes "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

void AppendLine(std::string& out, const std::vector<std::string>& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(',');
    AppendField(out, fields[i]);
  }
  out.push_back('\n');
}

}  // namespace

std::string WriteCSV(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  AppendLine(out, headers);
  for (const auto& row : rows) AppendLine(out, row);
  return out;
}

}  // namespace csv
