#include "pkg/importer/batch_write.h"

#include <memory>

#include "pkg/sql/tx.h"

namespace importer {
namespace {

using Outcome = Written::Outcome;

std::string NotTested(const Error& error) { return "could not be tested for a duplicate: " + error.message; }
std::string NotInserted(const Error& error) { return "could not be inserted: " + error.message; }

// Whether each of `records` has an equal row stored, all tested in one query:
//
//   SELECT k.n FROM (VALUES (0, 'A', 'B'), (1, 'C', 'D')) AS k(n, v1, v2)
//   WHERE EXISTS (SELECT 1 FROM <rows> WHERE <their conditions> AND <compared 1> = k.v1 AND ...)
//
// The query is sent as text, not prepared, so that the server plans it for
// the rows the tables hold now (a plan kept from when they were few would
// scan them whole).
Result<std::vector<bool>> Duplicates(ImportHandler& handler, sql::Tx& tx, const std::vector<const RowData*>& records) {
  DuplicateTest test = handler.DuplicateTestOf(tx, records);
  std::string columns = "n";
  for (size_t c = 1; c <= test.compared.size(); ++c) {
    columns += ", v" + std::to_string(c);
    test.rows.Where(test.compared[c - 1] + " = k.v" + std::to_string(c));
  }
  std::string tuples;
  std::vector<sql::Param> values;
  values.reserve(records.size() * (test.compared.size() + 1));
  for (size_t i = 0; i < records.size(); ++i) {
    std::vector<std::string> compared = handler.DuplicateValues(*records[i]);
    if (compared.size() != test.compared.size()) {
      return Err("duplicate test: " + std::to_string(compared.size()) + " values for " +
                 std::to_string(test.compared.size()) + " compared expressions");
    }
    tuples += i == 0 ? "(?" : ", (?";
    values.emplace_back(static_cast<int64_t>(i));
    for (std::string& value : compared) {
      tuples += ", ?";
      values.emplace_back(std::move(value));
    }
    tuples += ")";
  }
  sql::Statement query;
  query.Text("SELECT k.n FROM (VALUES ")
      .Bound(tuples, std::move(values))
      .Text(") AS k(" + columns + ") WHERE EXISTS (")
      .Append(test.rows.Select("1").RowsStatement())
      .Text(")");
  auto found = tx.Run(query, sql::Executor::Expect::kAnything, sql::Location::current());
  if (!found) return found.error();
  std::vector<bool> duplicate(records.size(), false);
  for (const sql::Row& row : found->rows) {
    auto n = sql::Get<int64_t>(row, "n");
    if (!n || *n < 0 || static_cast<size_t>(*n) >= records.size()) return Err("duplicate test: unexpected row number");
    duplicate[static_cast<size_t>(*n)] = true;
  }
  return duplicate;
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
  std::vector<const RowData*> records;
  records.reserve(batch.size());
  for (const RowPtr& record : batch) records.push_back(record.get());
  auto duplicates = Duplicates(handler, tx, records);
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
  auto duplicate = Duplicates(handler, tx, {&record});
  if (!duplicate) return {Outcome::kRefused, NotTested(duplicate.error())};
  if (duplicate->front()) return {Outcome::kDuplicate};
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
