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

// How much of a record an entry echoes: `data` keeps its first kEchoLimit
// bytes (whole characters) followed by "…", and so does the copy of it in
// `message`; a message that still passes kMessageLimit (a handler's text
// quoting long fields) is cut the same way.
inline constexpr size_t kEchoLimit = 1024;
inline constexpr size_t kMessageLimit = 2 * kEchoLimit;
void LimitEcho(ImportLog& entry);

// {"row":..,"status":..,"data":..,"message":..} appended to `out`.
void AppendJSON(std::string& out, const ImportLog& entry);
// The entries of a stored log, read as LogEntries reads it; none when the
// text does not decode.
std::vector<ImportLog> DecodeLogs(std::string_view text);

}  // namespace importer
