#pragma once
// The entries of one import as they happen: kept as a list (a synchronous
// import returns them) or, for a background job, as the JSON text of the
// entries not yet stored (the job's stored log grows by that text after
// every batch).
#include <string>
#include <string_view>
#include <vector>

#include "pkg/importer/import_log.h"

namespace importer {

class LogBook {
 public:
  enum class Keep { kEntries, kJSON };
  explicit LogBook(Keep keep) : keep_(keep) {}

  // Keeps the entry with its echo of the record limited (LimitEcho).
  void Add(ImportLog entry);

  // The entries (kEntries only).
  std::vector<ImportLog>& Entries() { return entries_; }
  // The entries added since the last MarkStored, as JSON objects separated by
  // commas; empty when there are none (kJSON only).
  std::string_view UnstoredJSON() const { return json_; }
  void MarkStored() { json_.clear(); }

 private:
  Keep keep_;
  std::vector<ImportLog> entries_;
  std::string json_;
};

}  // namespace importer
