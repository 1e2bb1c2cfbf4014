#pragma once
// The entries of one import as they happen: kept as a list (a synchronous
// import returns them) or as their JSON array text only (a background job
// rewrites the stored log after every batch, so the text grows by the new
// entries instead of being encoded again).
#include <string>
#include <string_view>
#include <vector>

#include "pkg/importer/import_log.h"

namespace importer {

class LogBook {
 public:
  enum class Keep { kEntries, kJSON };
  explicit LogBook(Keep keep) : keep_(keep) {}

  void Add(ImportLog entry);

  // The entries (kEntries only).
  std::vector<ImportLog>& Entries() { return entries_; }
  // Hands the JSON array of every entry so far to `use` (kJSON only).
  template <class Use>
  void WithJSON(Use&& use) {
    json_.push_back(']');
    use(std::string_view(json_));
    json_.pop_back();
  }

 private:
  Keep keep_;
  std::vector<ImportLog> entries_;
  std::string json_ = "[";
};

}  // namespace importer
