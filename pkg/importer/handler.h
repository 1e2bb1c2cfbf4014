#pragma once
// What the import engine needs from one kind of record: its template, the
// validation of a data record into a row to insert, the duplicate test and
// the lock that serialises it against other imports, the insert of a batch,
// and the text that names a row in the import log.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/csv/csv.h"
#include "pkg/result/result.h"
#include "pkg/sql/query.h"
#include "pkg/sql/tx.h"

namespace importer {

// A validated record, ready to insert.
class RowData {
 public:
  virtual ~RowData() = default;
  // The table the record goes into.
  virtual std::string_view TableName() const = 0;
  // Inserts the record with the statements of `tx`, the transaction of the
  // batch it belongs to.
  virtual Status Insert(sql::Tx& tx) const = 0;
};

using RowPtr = std::unique_ptr<RowData>;

// The outcome of ValidateRow: a record and no errors, or no record and at
// least one error.
struct Validated {
  RowPtr record;
  std::vector<std::string> errors;
};

// The stored rows a duplicate test looks among (a query with its joins and
// conditions) and the expressions over them that a record's values must
// equal.
struct DuplicateTest {
  sql::Query rows;
  std::vector<std::string> compared;
};

class ImportHandler {
 public:
  virtual ~ImportHandler() = default;
  // The text that names a record this handler returned, for the import log.
  virtual std::string GetDataString(const RowData& record) const = 0;
  // The expected header line.
  virtual std::vector<std::string> GetTemplateHeaders() const = 0;
  // The sample rows of the template.
  virtual std::vector<std::vector<std::string>> GetTemplateRows() const = 0;
  // Takes, on the transaction of a batch, the lock that keeps every other
  // import whose rows this handler's duplicate tests could find (or whose
  // tests could find this handler's rows) from testing or inserting until the
  // transaction ends.
  virtual Status LockBatch(sql::Tx& tx) = 0;
  // The duplicate test of `records` (this handler's): a stored row among
  // `rows` is equal to a record when each of `compared` has the record's
  // value at the same position (DuplicateValues). `database` is the batch's
  // transaction, after LockBatch. The engine tests all the records of a
  // batch in one query.
  virtual DuplicateTest DuplicateTestOf(sql::Executor& database, const std::vector<const RowData*>& records) = 0;
  virtual std::vector<std::string> DuplicateValues(const RowData& record) const = 0;
  // Inserts records this handler returned, in order, on the batch's
  // transaction, in as few exchanges with the server as it can; the first
  // failure is the result (the engine then writes the batch row by row with
  // RowData::Insert).
  virtual Status InsertAll(sql::Tx& tx, const std::vector<const RowData*>& records) = 0;
  // The data records about to be validated, in file order (at most a
  // batch's worth), before the first of them is: the handler may look up at
  // once what their validation will ask of the database.
  virtual void LookAhead(const std::vector<const csv::Record*>& rows) = 0;
  // The fields of one data record and its record number.
  virtual Validated ValidateRow(const csv::Record& row, int64_t row_number) = 0;
};

}  // namespace importer
