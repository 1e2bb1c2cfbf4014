#pragma once
// The row handling shared by synchronous imports and background jobs: each
// data record is checked for text the database cannot store, validated,
// tested for a duplicate and gathered into batches of 500 that are written in
// one transaction each.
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

// Inserts the records in one transaction, in order; the first failing insert
// (or the commit) is the error, and nothing of the batch stays.
Status InsertBatch(sql::Pool& database, const std::vector<RowPtr>& batch);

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
  // Writes the batch; on failure logs `message_row` with `message_data`.
  void WriteBatch(int64_t message_row, std::string message_data);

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
