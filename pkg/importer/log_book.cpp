/*
 * Limits an entry's echo first, then files it in the form that keep_ selects.
 */
#include "pkg/importer/log_book.h"

namespace importer {

void LogBook::Add(ImportLog entry) {
  LimitEcho(entry);
  if (keep_ == Keep::kEntries) {
    entries_.push_back(std::move(entry));
    return;
  }
  if (!json_.empty()) json_.push_back(',');
  AppendJSON(json_, entry);
}

}  // namespace importer
