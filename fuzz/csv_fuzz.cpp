// The CSV readers and writer on any bytes. Input: the bytes of a file; the
// same bytes also describe rows (fields split by 0x1F, rows by 0x1E) for the
// writer's round trip through the strict reader.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "pkg/csv/csv.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Reads every record in one mode; every read must consume input or end it.
size_t ReadAll(std::string_view input, csv::Mode mode) {
  csv::Reader reader(input, mode);
  size_t records = 0;
  for (csv::Reader::Step step; (step = reader.Read()) != csv::Reader::Step::kEnd;) {
    ++records;
    fuzz::Check(records <= input.size(), "no more records than bytes");
    if (step == csv::Reader::Step::kRejected) fuzz::Check(!reader.Error().empty(), "a rejection has a text");
    for (std::string_view field : reader.Fields()) fuzz::Check(field.size() <= input.size(), "fields come from the input");
  }
  return records;
}

// Rows of one field count from the input; carriage returns are left out (the
// reader reads "\r\n" as "\n") and so are rows that would be an empty line.
Rows RowsOf(std::string_view input) {
  Rows rows;
  size_t width = 0;
  while (!input.empty()) {
    std::string_view line = fuzz::TakeField(input, '\x1e');
    std::vector<std::string> fields;
    while (true) {
      std::string_view piece = fuzz::TakeField(line, '\x1f');
      std::string field;
      for (char c : piece) {
        if (c != '\r') field.push_back(c);
      }
      fields.push_back(std::move(field));
      if (line.empty()) break;
    }
    if (rows.empty()) width = fields.size();
    fields.resize(width);
    if (fields.size() == 1 && fields[0].empty()) continue;
    rows.push_back(std::move(fields));
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view input = fuzz::Text(data, size);

  const size_t lenient = ReadAll(input, csv::Mode::kLenient);
  const size_t strict = ReadAll(input, csv::Mode::kStrict);
  const int64_t counted = csv::CountRows(input).first;
  fuzz::Check(counted >= 0 && static_cast<size_t>(counted) <= strict, "CountRows counts the strict records read");
  (void)lenient;

  int64_t handed = 0;
  const csv::ReadResult read = csv::ReadCSV(input, [&](const csv::Record& record, int64_t number) -> Status {
    fuzz::Check(number >= 2, "the header line is never handed on");
    fuzz::Check(!record.empty(), "a handed record has fields");
    ++handed;
    return {};
  });
  fuzz::Check(read.records == handed, "every handed record is counted");
  for (const std::string& error : read.errors) fuzz::Check(error.rfind("Row ", 0) == 0, "errors name their row");

  const Rows rows = RowsOf(input);
  if (rows.empty()) return 0;
  const std::vector<std::string> header = rows.front();
  const Rows body(rows.begin() + 1, rows.end());
  const std::string text = csv::WriteCSV(header, body);
  csv::Reader reader(text, csv::Mode::kStrict);
  for (const auto& expected : rows) {
    fuzz::Check(reader.Read() == csv::Reader::Step::kRecord, "the writer's output reads back without error");
    const csv::Record& got = reader.Fields();
    fuzz::Check(std::vector<std::string>(got.begin(), got.end()) == expected, "written rows read back unchanged");
  }
  fuzz::Check(reader.Read() == csv::Reader::Step::kEnd, "nothing follows the written rows");
  return 0;
}
