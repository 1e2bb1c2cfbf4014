#pragma once
// The log of a background job in Redis: the JSON array of its entries under
// the job's logs key, readable as a whole at any time. A save sends only the
// entries added since the last save that succeeded, written over the array's
// closing bracket, so a job's Redis traffic and memory grow with its rows
// rather than with their square. Every save renews the key's lifetime.
#include <cstdint>
#include <string>

#include "pkg/importer/log_book.h"
#include "pkg/redis/client.h"

namespace importer {

class JobLog {
 public:
  explicit JobLog(std::string key) : key_(std::move(key)) {}

  // Entries that could not be stored stay in `logs` for the next save. If the
  // key has gone meanwhile (removed by hand, or expired), the array starts
  // again with the entries not yet stored.
  Status Save(redis::Client& redis, LogBook& logs);

 private:
  std::string key_;
  int64_t stored_length_ = 0;  // of the stored array text; 0 before the first save
};

}  // namespace importer
