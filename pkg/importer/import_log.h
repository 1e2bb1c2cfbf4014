#pragma once
// The events of an import and their JSON form (the stored job log).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/json/json.h"

namespace importer {

inline constexpr std::string_view kLogInserted = "inserted";
inline constexpr std::string_view kLogSkipped = "skipped";
inline constexpr std::string_view kLogError = "error";

struct ImportLog {
  int64_t Row = 0;      // record number (the header line is 1)
  std::string Status;   // "inserted", "skipped" or "error"
  std::string Data;     // the handler's data string, or the raw fields joined with ","
  std::string Message;
  bool operator==(const ImportLog&) const = default;
};

// {"row":..,"status":..,"data":..,"message":..} appended to `out`.
void AppendJSON(std::string& out, const ImportLog& entry);
json::Value ToJSON(const ImportLog& entry);
// The entries of a stored JSON array; none when the text does not decode.
std::vector<ImportLog> DecodeLogs(std::string_view text);

}  // namespace importer
