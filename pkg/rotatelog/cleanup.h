#pragma once
// Clean-up of rotated backups: count limit, age limit, then gzip.
#include <string>

#include "pkg/result/result.h"
#include "pkg/rotatelog/backup.h"

namespace rotatelog {

struct CleanupPolicy {
  int max_backups = 0;   // backups kept, newest first; 0 keeps all
  int max_age_days = 0;  // older backups are deleted; 0 keeps them regardless of age
  bool compress = false;
};

// Applies `policy` to the backups of `filename`. A backup and its compressed
// form count as one. Failures on single files are skipped; the first one is
// returned.
Status CleanUpBackups(const std::string& filename, const CleanupPolicy& policy, TimePoint now);

// Writes `path`.gz and removes `path` once the compressed copy is complete.
Status CompressFile(const std::string& path);

}  // namespace rotatelog
