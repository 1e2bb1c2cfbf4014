#pragma once
// The row handling shared by synchronous imports and background jobs: each
// data record is checked for text the database cannot store and validated,
// and the valid ones are gathered into batches of 500, each tested for
// duplicates and written in one transaction (batch_write.h). Every data
// record ends counted once, as imported or as skipped, and every row written
// has its "inserted" entry.
//
// Records are taken 500 at a time: the handler sees each such group before
// the first of it is validated (ImportHandler::LookAhead), so that it can
// look up what their validation needs in a few queries. They are then
// handled one by one in file order, as if each had been handled as it was
// read; once the reading is stopped (its context cancelled) after a batch,
// the records of the group after that batch are dropped, as the reader would
// not have read them.
#include <cstdint>
#include <functional>
#include <optional>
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

  // Handles every data record of `bytes` and every record the reader
  // refuses (logged with the reader's text "Row <n>: ..."), until `ctx` is
  // cancelled.
  void Read(const context::Context& ctx, std::string_view bytes);
  // Writes the records still waiting.
  void Flush();

  int64_t Imported() const { return imported_; }
  int64_t Skipped() const { return skipped_; }
  const std::vector<std::string>& Errors() const { return errors_; }
  std::vector<std::string>& Errors() { return errors_; }

 private:
  // A record taken and not yet handled: a data record, or one the reader
  // refused (with its text).
  struct Taken {
    std::vector<std::string> fields;
    int64_t number;
    std::optional<std::string> refusal;
  };
  void Take(const csv::Record& row, int64_t number, std::optional<std::string> refusal);
  // Hands the records taken to the handler's look-ahead, then handles each.
  void HandleTaken(const context::Context& ctx);
  void Validate(const csv::Record& row, int64_t number);
  void Refuse(const csv::Record& row, int64_t number, const std::string& message);
  // Writes the batch and logs the outcome of each of its rows.
  void WriteAndLog();

  ImportHandler& handler_;
  sql::Pool& database_;
  LogBook& logs_;
  std::function<void(const RowProcessor&)> after_batch_;
  // The reading under way (Read).
  const context::Context* reading_ = nullptr;
  std::vector<Taken> taken_;
  std::vector<RowPtr> batch_;
  std::vector<int64_t> batch_rows_;
  std::vector<std::string> errors_;
  int64_t imported_ = 0;
  int64_t skipped_ = 0;
};

}  // namespace importer
