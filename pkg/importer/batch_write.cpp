#include "pkg/importer/batch_write.h"

#include <memory>

#include "pkg/sql/tx.h"

namespace importer {
namespace {

using Outcome = Written::Outcome;

std::string NotTested(const Error& error) { return "could not be tested for a duplicate: " + error.message; }
std::string NotInserted(const Error& error) { return "could not be inserted: " + error.message; }

// Whether each record of the batch has an equal row stored: all the counts
// in one exchange.
Result<std::vector<bool>> Duplicates(ImportHandler& handler, sql::Tx& tx, const std::vector<RowPtr>& batch) {
  std::vector<sql::Statement> counts;
  counts.reserve(batch.size());
  for (const RowPtr& record : batch) counts.push_back(handler.DuplicateQuery(tx, *record).CountStatement());
  auto outcomes = tx.RunAll(counts);
  if (!outcomes) return outcomes.error();
  std::vector<bool> found;
  found.reserve(batch.size());
  for (const sql::Outcome& outcome : *outcomes) {
    auto count = sql::Query::CountIn(outcome);
    if (!count) return count.error();
    found.push_back(*count > 0);
  }
  return found;
}

// The batch in one go; the first failure rolls everything back and is the result.
Result<std::vector<Written>> AtOnce(ImportHandler& handler, sql::Pool& database, const std::vector<RowPtr>& batch) {
  auto begun = database.Begin();
  if (!begun) return begun.error();
  sql::Tx& tx = **begun;
  auto failed = [&tx](const Error& error) {
    tx.Discard();
    return error;
  };
  if (Status locked = handler.LockBatch(tx); !locked) return failed(locked.error());
  auto duplicates = Duplicates(handler, tx, batch);
  if (!duplicates) return failed(duplicates.error());
  std::vector<Written> written(batch.size());
  std::vector<const RowData*> fresh;
  fresh.reserve(batch.size());
  for (size_t i = 0; i < batch.size(); ++i) {
    written[i].outcome = (*duplicates)[i] ? Outcome::kDuplicate : Outcome::kInserted;
    if (!(*duplicates)[i]) fresh.push_back(batch[i].get());
  }
  if (!fresh.empty()) {
    if (Status inserted = handler.InsertAll(tx, fresh); !inserted) return failed(inserted.error());
  }
  if (Status committed = tx.Commit(); !committed) return committed.error();
  return written;
}

// Refuses, with the failure of the transaction, every row it would have
// written: those inserted so far and those not reached.
void Abandon(std::vector<Written>& written, size_t reached, const Error& error) {
  for (size_t i = 0; i < written.size(); ++i) {
    if (i >= reached || written[i].outcome == Outcome::kInserted) written[i] = {Outcome::kRefused, NotInserted(error)};
  }
}

// One row under the savepoint the caller set.
Written OneRow(ImportHandler& handler, sql::Tx& tx, const RowData& record) {
  auto equal = handler.DuplicateQuery(tx, record).Count();
  if (!equal) return {Outcome::kRefused, NotTested(equal.error())};
  if (*equal > 0) return {Outcome::kDuplicate};
  if (Status inserted = record.Insert(tx); !inserted) return {Outcome::kRefused, NotInserted(inserted.error())};
  return {Outcome::kInserted};
}

std::vector<Written> RowByRow(ImportHandler& handler, sql::Pool& database, const std::vector<RowPtr>& batch) {
  std::vector<Written> written(batch.size());
  auto begun = database.Begin();
  if (!begun) {
    Abandon(written, 0, begun.error());
    return written;
  }
  sql::Tx& tx = **begun;
  auto abandon = [&](size_t reached, const Error& error) {
    tx.Discard();
    Abandon(written, reached, error);
    return written;
  };
  if (Status locked = handler.LockBatch(tx); !locked) return abandon(0, locked.error());
  for (size_t i = 0; i < batch.size(); ++i) {
    if (auto saved = tx.Exec("SAVEPOINT import_row"); !saved) return abandon(i, saved.error());
    written[i] = OneRow(handler, tx, *batch[i]);
    const bool undo = written[i].outcome == Outcome::kRefused;
    if (auto closed = tx.Exec(undo ? "ROLLBACK TO SAVEPOINT import_row" : "RELEASE SAVEPOINT import_row"); !closed) {
      return abandon(i + 1, closed.error());
    }
  }
  if (Status committed = tx.Commit(); !committed) Abandon(written, batch.size(), committed.error());
  return written;
}

}  // namespace

std::vector<Written> WriteBatch(ImportHandler& handler, sql::Pool& database, const std::vector<RowPtr>& batch) {
  if (batch.empty()) return {};
  auto written = AtOnce(handler, database, batch);
  if (written) return std::move(*written);
  return RowByRow(handler, database, batch);
}

}  // namespace importer
