#pragma once
// Names of rotated log files: "<base>-YYYY-MM-DDTHH-MM-SS.mmm<ext>" in UTC,
// with ".gz" behind the whole name once compressed.
#include <chrono>
#include <optional>
#include <string>

namespace rotatelog {

using TimePoint = std::chrono::system_clock::time_point;

inline constexpr const char* kCompressedSuffix = ".gz";

// logs/app.log rotated at 2024-05-01 09:49:27.120 UTC gives
// logs/app-2024-05-01T09-49-27.120.log.
std::string BackupName(const std::string& filename, TimePoint rotated_at);

struct Backup {
  std::string path;
  TimePoint rotated_at;
  bool compressed = false;
};

// The backup of `filename` that `entry_name` (a name in the log's directory)
// denotes, or nothing when it is some other file.
std::optional<Backup> ParseBackup(const std::string& filename, const std::string& entry_name);

}  // namespace rotatelog
