#pragma once
// The row handling shared by synchronous imports and background jobs: each
// data record is checked for text the database cannot store and validated,
// and the valid ones are gathered into batches of 500, each tested for
// duplicates and written in one transaction (batch_write.h). Every data
// record ends counted once, as imported or as skipped, and every row written
// has its "inserted" entry.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/context/context.h"
#include "pkg/csv/csv.h"
#include "pkg/importer/handler.h"
#include "pkg/importer/log_book.h"
#include "pkg/sql/pool.h"

namespace importer {

inline constexpr size_t kBatchSize = 500;

class RowProcessor {
 public:
  // `after_batch` runs after every batch written (or failed) while reading,
  // not after the final flush.
  RowProcessor(ImportHandler& handler, sql::Pool& database, LogBook& logs,
               std::function<void(const RowProcessor&)> after_batch = {});

  // Hands every data record of `bytes` to Row and every record the reader
  // rejects to Rejected, until `ctx` is cancelled.
  void Read(const context::Context& ctx, std::string_view bytes);
  // One data record with its record number.
  void Row(const csv::Record& row, int64_t number);
  // A record the reader refused, with its listed text "Row <n>: ...".
  void Rejected(const csv::Record& row, int64_t number, const std::string& message);
  // Writes the records still waiting.
  void Flush();

  int64_t Imported() const { return imported_; }
  int64_t Skipped() const { return skipped_; }
  const std::vector<std::string>& Errors() const { return errors_; }
  std::vector<std::string>& Errors() { return errors_; }

 private:
  // Writes the batch and logs the outcome of each of its rows.
  void WriteAndLog();

  ImportHandler& handler_;
  sql::Pool& database_;
  LogBook& logs_;
  std::function<void(const RowProcessor&)> after_batch_;
  std::vector<RowPtr> batch_;
  std::vector<int64_t> batch_rows_;
  std::vector<std::string> errors_;
  int64_t imported_ = 0;
  int64_t skipped_ = 0;
};

}  // namespace importer
