/*
 * Walks CSV text held in memory with a Reader to hand data rows to a callback, count records or
 * find the first rejection. ReadCSV and CountDataRecords share one lenient loop, which goes on
 * past rejected rows and failing handlers and gathers their messages. CountRows and FirstRejection
 * read strictly, so the two groups can disagree about the same input.
 */
#include <string>

#include "pkg/csv/csv.h"
#include "pkg/csv/space.h"

namespace csv {
namespace {

std::string RowMessage(int64_t number, std::string_view text) {
  std::string message = "Row " + std::to_string(number) + ": ";
  message.append(text);
  return message;
}

bool Blank(const Record& record) { return record.empty() || (record.size() == 1 && TrimSpace(record[0]).empty()); }

}  // namespace

ReadResult ReadCSVWithContext(const context::Context& ctx, std::string_view input, const RowHandler& handler,
                              const RejectHandler& on_reject) {
  ReadResult result;
  Reader reader(input, Mode::kLenient);
  int64_t number = 0;
  while (!ctx.Cancelled()) {
    const Reader::Step step = reader.Read();
    if (step == Reader::Step::kEnd) return result;
    ++number;
    if (step == Reader::Step::kRejected) {
      std::string message = RowMessage(number, reader.Error());
      if (on_reject) on_reject(reader.Fields(), number, message);
      result.errors.push_back(std::move(message));
      continue;
    }
    const Record& record = reader.Fields();
    // The header takes number 1, so the first data row is reported as row 2; blank rows are
    // skipped but use up a number.
    if (Blank(record) || number == 1) continue;
    Status handled = handler(record, number);
    if (!handled) {
      // A handler failure seen once the context is cancelled is put down to the cancellation: the
      // row adds neither an error nor a record.
      if (ctx.Cancelled()) break;
      result.errors.push_back(RowMessage(number, handled.message()));
    }
    // Rows whose handler failed are counted too.
    ++result.records;
  }
  result.cancelled = ctx.Err();
  return result;
}

ReadResult ReadCSV(std::string_view input, const RowHandler& handler, const RejectHandler& on_reject) {
  return ReadCSVWithContext(context::Background(), input, handler, on_reject);
}

std::pair<int64_t, std::optional<Error>> CountRows(std::string_view input) {
  Reader reader(input, Mode::kStrict);
  int64_t count = 0;
  for (Reader::Step step; (step = reader.Read()) != Reader::Step::kEnd;) {
    if (step == Reader::Step::kRecord) ++count;
  }
  return {count, std::nullopt};
}

std::optional<std::string> FirstRejection(std::string_view input) {
  Reader reader(input, Mode::kStrict);
  for (Reader::Step step; (step = reader.Read()) != Reader::Step::kEnd;) {
    if (step == Reader::Step::kRejected) return reader.Error();
  }
  return std::nullopt;
}

int64_t CountDataRecords(std::string_view input) {
  int64_t rejected = 0;
  const ReadResult read = ReadCSV(
      input, [](const Record&, int64_t) { return Status{}; },
      [&rejected](const Record&, int64_t, const std::string&) { ++rejected; });
  return read.records + rejected;
}

}  // namespace csv
