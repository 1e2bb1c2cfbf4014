#pragma once
// CSV for the import files: streaming reads with a per-record callback,
// a count of well-formed records, and the writer of the template files.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/context/context.h"
#include "pkg/csv/reader.h"
#include "pkg/result/result.h"

namespace csv {

// One record: its fields, valid during the call only.
using Record = std::vector<std::string_view>;

// Called for each data record with its record number (the header line is
// record 1). An error is listed as "Row <n>: <text>".
using RowHandler = std::function<Status(const Record& record, int64_t number)>;

// Called for each record the reader rejects, with the fields read, the record
// number and the listed text "Row <n>: <reader's text>".
using RejectHandler = std::function<void(const Record& record, int64_t number, const std::string& message)>;

struct ReadResult {
  int64_t records = 0;              // data records handed to the handler
  std::vector<std::string> errors;  // "Row <n>: ..." texts, in order
  std::optional<Error> cancelled;   // the context's error when it stopped the read
};

// Reads `input` with the lenient reader and hands every data record that is
// neither rejected nor blank to `handler`. Blank records (no fields, or one
// field of white space only) take a number but are neither handed on nor
// counted. The context is tested before each record; a record whose handler
// failed after the context was cancelled is not counted.
ReadResult ReadCSVWithContext(const context::Context& ctx, std::string_view input, const RowHandler& handler,
                              const RejectHandler& on_reject = nullptr);
// The same with a context that is never cancelled.
ReadResult ReadCSV(std::string_view input, const RowHandler& handler, const RejectHandler& on_reject = nullptr);

// The number of records the strict reader reads without error, the header
// line included. The error is always empty.
std::pair<int64_t, std::optional<Error>> CountRows(std::string_view input);

// The rejection text (with its line and column) of the first record the
// strict reader rejects; none when it rejects none.
std::optional<std::string> FirstRejection(std::string_view input);

// The number of data records ReadCSV meets: those it hands to the handler and
// those it rejects, not the blank ones.
int64_t CountDataRecords(std::string_view input);

// `input` without the UTF-8 byte-order mark that spreadsheets write at the
// start of a file ("CSV UTF-8"); the readers themselves keep it.
std::string_view WithoutByteOrderMark(std::string_view input);

// The header line and the rows as CSV text, each line ended by "\n". A field
// is quoted when it holds a comma, a quote, "\r" or "\n", when it starts with
// white space, or when it is exactly "\."; an empty field never is.
std::string WriteCSV(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows);

}  // namespace csv
