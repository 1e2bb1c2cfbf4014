/*
 * Pins down the CSV reader, the callback reads built on it, the counting helpers and the writer
 * with literal inputs and exact expected results. The reader table runs each input in both modes
 * and compares the whole sequence of outcomes, so a lost or extra record fails just as a wrong
 * field does. Tests of the callback reads gather what reaches the handler in local variables and
 * compare that with the returned counts and errors. Cancellation is triggered before the read or
 * from inside the handler, which keeps those tests single-threaded and repeatable.
 */
#include "pkg/csv/csv.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace csv {
namespace {

using Fields = std::vector<std::string>;

// One outcome of Reader::Read: the fields, or the rejection text.
struct Outcome {
  Fields fields;
  // Empty for an accepted record, so a table entry can give the fields alone.
  std::string error = {};
  bool operator==(const Outcome&) const = default;
};

// GoogleTest prints mismatches through this. The brackets make empty fields visible: "a" and ""
// give {[a][] error=""}.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << "{";
  for (const auto& f : o.fields) os << "[" << f << "]";
  return os << " error=\"" << o.error << "\"}";
}

// Reads to the end of the input, keeping rejected records in their place among the accepted ones.
std::vector<Outcome> ReadAll(std::string_view input, Mode mode) {
  std::vector<Outcome> out;
  Reader reader(input, mode);
  for (Reader::Step step; (step = reader.Read()) != Reader::Step::kEnd;) {
    Outcome o;
    // Copied into owned strings because the outcomes outlive the local reader.
    for (auto f : reader.Fields()) o.fields.emplace_back(f);
    if (step == Reader::Step::kRejected) {
      o.error = reader.Error();
      // A rejection without a text would compare equal to an accepted record, so it has to fail
      // here.
      EXPECT_FALSE(o.error.empty());
    }
    out.push_back(std::move(o));
  }
  return out;
}

struct ReaderCase {
  // Used as the generated test's name, so it must be unique and free of spaces and punctuation.
  std::string name;
  std::string input;
  std::vector<Outcome> lenient;
  std::vector<Outcome> strict;
};

// The ends of the quote rejection texts; each case puts its own line and column in front.
const std::string kQuoteErr = "extraneous or missing \" in quoted-field";
const std::string kBareErr = "bare \" in non-quoted-field";

class ReaderTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTable, RecordsAndErrors) {
  const ReaderCase& c = GetParam();
  EXPECT_EQ(ReadAll(c.input, Mode::kLenient), c.lenient) << "lenient";
  EXPECT_EQ(ReadAll(c.input, Mode::kStrict), c.strict) << "strict";
}

// Lines and columns count from 1. For "ab"c,d the strict reader reports the closing quote, column
// 4, while the lenient one keeps that quote as text and stays in the field to the end of the
// input, line feed included. A quote never closed is reported one past the last character: "abc
// gives column 5. A quote error loses the field being read but keeps those before it, as in
// BareQuote; a wrong field count keeps them all. The first record fixes that count, even after a
// later record breaks it.
INSTANTIATE_TEST_SUITE_P(
    Csv, ReaderTable,
    ::testing::Values(
        ReaderCase{"Plain", "a,b\n1,2\n", {{{"a", "b"}}, {{"1", "2"}}}, {{{"a", "b"}}, {{"1", "2"}}}},
        ReaderCase{"EmptyInput", "", {}, {}},
        ReaderCase{"OnlyEmptyLines", "\n\r\n\n", {}, {}},
        ReaderCase{"CarriageReturnsAndEmptyLines", "a\r\nb\r\n\r\n\nc\r",
                   {{{"a"}}, {{"b"}}, {{"c"}}}, {{{"a"}}, {{"b"}}, {{"c"}}}},
        ReaderCase{"CarriageReturnInsideField", "a\rb,c\n", {{{"a\rb", "c"}}}, {{{"a\rb", "c"}}}},
        ReaderCase{"FieldCountFixedByFirstRecord", "a,b,c\n1,2\n3,4,5\n",
                   {{{"a", "b", "c"}}, {{"1", "2"}, "record on line 2: wrong number of fields"}, {{"3", "4", "5"}}},
                   {{{"a", "b", "c"}}, {{"1", "2"}, "record on line 2: wrong number of fields"}, {{"3", "4", "5"}}}},
        ReaderCase{"FieldCountNamesRecordStartLine", "a,b\n\"x\ny\",z,w\n",
                   {{{"a", "b"}}, {{"x\ny", "z", "w"}, "record on line 2: wrong number of fields"}},
                   {{{"a", "b"}}, {{"x\ny", "z", "w"}, "record on line 2: wrong number of fields"}}},
        ReaderCase{"LeadingSpace", "a, b ,  \"c\"\n",
                   {{{"a", "b ", "c"}}},
                   {{{"a", " b "}, "parse error on line 1, column 9: " + kBareErr}}},
        ReaderCase{"BareQuote", "a,b\"c\n", {{{"a", "b\"c"}}},
                   {{{"a"}, "parse error on line 1, column 4: " + kBareErr}}},
        ReaderCase{"ExtraneousQuote", "\"ab\"c,d\n", {{{"ab\"c,d\n"}}},
                   {{{}, "parse error on line 1, column 4: " + kQuoteErr}}},
        ReaderCase{"DoubledQuote", "\"a\"\"b\",c\n", {{{"a\"b", "c"}}}, {{{"a\"b", "c"}}}},
        ReaderCase{"QuotedFieldOverLines", "\"a\r\nb\",c\r\n", {{{"a\nb", "c"}}}, {{{"a\nb", "c"}}}},
        ReaderCase{"QuotedEmptyLineInside", "\"a\n\nb\"\n", {{{"a\n\nb"}}}, {{{"a\n\nb"}}}},
        ReaderCase{"OpenQuoteAtEnd", "x\n\"abc", {{{"x"}}, {{"abc"}}},
                   {{{"x"}}, {{}, "parse error on line 2, column 5: " + kQuoteErr}}},
        ReaderCase{"OpenQuoteAtEndOverLines", "\"a\nbc", {{{"a\nbc"}}},
                   {{{}, "record on line 1; parse error on line 2, column 3: " + kQuoteErr}}},
        ReaderCase{"QuoteErrorOnLaterLine", "\"a\nb\"c\nd\n", {{{"a\nb\"c\nd\n"}}},
                   {{{}, "record on line 1; parse error on line 2, column 2: " + kQuoteErr}, {{"d"}}}},
        ReaderCase{"ReadingGoesOnAfterRejection", "a,b\n\"x\"y,z\n1,2\n",
                   {{{"a", "b"}}, {{"x\"y,z\n1,2\n"}, "record on line 2: wrong number of fields"}},
                   {{{"a", "b"}}, {{}, "parse error on line 2, column 3: " + kQuoteErr}, {{"1", "2"}}}},
        ReaderCase{"ByteOrderMarkKept", "\xEF\xBB\xBFname\nx\n", {{{"\xEF\xBB\xBFname"}}, {{"x"}}},
                   {{{"\xEF\xBB\xBFname"}}, {{"x"}}}},
        ReaderCase{"UnicodeLeadingSpace", "\xC2\xA0" "a,\xE3\x80\x80" "b\n", {{{"a", "b"}}},
                   {{{"\xC2\xA0" "a", "\xE3\x80\x80" "b"}}}},
        ReaderCase{"TrailingCommaMakesEmptyField", "a,\n", {{{"a", ""}}}, {{{"a", ""}}}}),
    [](const auto& info) { return info.param.name; });

// What a handler received; entries at the same index of both vectors come from the same call.
struct Seen {
  std::vector<Fields> records;
  std::vector<int64_t> numbers;
};

// The handler holds a reference, so `seen` must outlive it. Fields are copied because a record's
// views end with the call. It never fails, so errors in a result come from the reader.
RowHandler Collect(Seen& seen) {
  return [&seen](const Record& record, int64_t number) -> Status {
    seen.records.emplace_back(record.begin(), record.end());
    seen.numbers.push_back(number);
    return {};
  };
}

// The two counts differ by the header: ReadCSV leaves it out and CountRows includes it.
TEST(ReadCSV, HeaderOnly) {
  Seen seen;
  ReadResult r = ReadCSV("name\n", Collect(seen));
  EXPECT_EQ(r.records, 0);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_FALSE(r.cancelled);
  EXPECT_TRUE(seen.records.empty());
  EXPECT_EQ(CountRows("name\n").first, 1);
}

TEST(ReadCSV, EmptyLinesTakeNoNumber) {
  Seen seen;
  ReadResult r = ReadCSV("name\r\nJakarta\r\n\r\nBandung", Collect(seen));
  EXPECT_EQ(r.records, 2);
  EXPECT_EQ(seen.records, (std::vector<Fields>{{"Jakarta"}, {"Bandung"}}));
  EXPECT_EQ(seen.numbers, (std::vector<int64_t>{2, 3}));
}

// Unlike an empty line, the line of spaces is a record with one field: it uses up number 2, so x
// is 3 although only one record is counted.
TEST(ReadCSV, BlankRecordTakesANumberButIsNotHandedOn) {
  Seen seen;
  ReadResult r = ReadCSV("name\n   \nx\n", Collect(seen));
  EXPECT_EQ(r.records, 1);
  EXPECT_EQ(seen.numbers, (std::vector<int64_t>{3}));
}

TEST(ReadCSV, RejectedRecordIsListedAndReported) {
  Seen seen;
  std::vector<std::pair<Fields, std::string>> rejected;
  ReadResult r = ReadCSV("a,b,c\n1,2\n3,4,5\n", Collect(seen), [&](const Record& rec, int64_t n, const std::string& m) {
    // Number and text are joined so that one comparison checks both.
    rejected.push_back({Fields(rec.begin(), rec.end()), std::to_string(n) + "|" + m});
  });
  EXPECT_EQ(r.records, 1);
  EXPECT_EQ(r.errors, (std::vector<std::string>{"Row 2: record on line 2: wrong number of fields"}));
  EXPECT_EQ(seen.numbers, (std::vector<int64_t>{3}));
  // Stops the test here, before an index into an empty vector.
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].first, (Fields{"1", "2"}));
  EXPECT_EQ(rejected[0].second, "2|Row 2: record on line 2: wrong number of fields");
  EXPECT_EQ(CountRows("a,b,c\n1,2\n3,4,5\n").first, 2);
}

// Leading spaces go and trailing ones stay. The bare quote makes the strict reader reject the row,
// so CountRows finds the header only.
TEST(ReadCSV, LenientFieldsReachTheHandler) {
  Seen seen;
  ReadResult r = ReadCSV("a,b\n  x  ,y\"z\n", Collect(seen));
  EXPECT_EQ(r.records, 1);
  EXPECT_EQ(seen.records, (std::vector<Fields>{{"x  ", "y\"z"}}));
  EXPECT_EQ(CountRows("a,b\n  x  ,y\"z\n").first, 1);
}

// A failing handler does not end the read, and its record still counts: two records, one error.
TEST(ReadCSV, HandlerErrorsAreListedAndCounted) {
  ReadResult r = ReadCSV("a\nx\ny\n", [](const Record& rec, int64_t) -> Status {
    if (rec[0] == "x") return Err("boom");
    return {};
  });
  EXPECT_EQ(r.records, 2);
  EXPECT_EQ(r.errors, (std::vector<std::string>{"Row 2: boom"}));
}

TEST(ReadCSVWithContext, CancellationIsNoticedBetweenRecords) {
  auto [ctx, cancel] = context::WithCancel();
  std::vector<int64_t> numbers;
  // The lambda's own copy of the cancel function still sets the flag that `ctx` reads. Record 3
  // succeeds and counts; the test before record 4 then ends the read, so z is not handed on.
  ReadResult r = ReadCSVWithContext(ctx, "a\nx\ny\nz\n", [&, cancel = cancel](const Record&, int64_t n) -> Status {
    numbers.push_back(n);
    if (n == 3) cancel();
    return {};
  });
  EXPECT_EQ(numbers, (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(r.records, 2);
  ASSERT_TRUE(r.cancelled);
  EXPECT_EQ(r.cancelled->message, "context canceled");
}

// Differs from an ordinary handler failure: once the context is cancelled, the failed record is
// neither counted nor listed, and only `cancelled` tells of the stop.
TEST(ReadCSVWithContext, FailedCallAfterCancellationIsNotCounted) {
  auto [ctx, cancel] = context::WithCancel();
  ReadResult r = ReadCSVWithContext(ctx, "a\nx\ny\n", [&, cancel = cancel](const Record&, int64_t) -> Status {
    cancel();
    return Err("stopped");
  });
  EXPECT_EQ(r.records, 0);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_TRUE(r.cancelled);
}

TEST(ReadCSVWithContext, CancelledBeforeTheFirstRecord) {
  auto [ctx, cancel] = context::WithCancel();
  cancel();
  bool called = false;
  ReadResult r = ReadCSVWithContext(ctx, "a\nx\n", [&](const Record&, int64_t) -> Status {
    called = true;
    return {};
  });
  EXPECT_FALSE(called);
  EXPECT_EQ(r.records, 0);
  EXPECT_TRUE(r.cancelled);
}

TEST(CountRows, CountsWellFormedRecordsWithTheHeader) {
  EXPECT_EQ(CountRows("").first, 0);
  // The open quote takes in the rest of the input as one rejected record, leaving a and b.
  EXPECT_EQ(CountRows("a\nb\n\"c\nd\n").first, 2);
  EXPECT_FALSE(CountRows("a\n").second);
}

TEST(FirstRejection, NamesTheFirstRecordTheStrictReaderRejects) {
  const struct {
    const char* name;
    std::string input;
    std::optional<std::string> rejection;
  } cases[] = {
      {"none", "a\nx\r\n\ny\n", std::nullopt},
      {"empty input", "", std::nullopt},
      {"open quote at the end", "a\nx\n\"yz", "parse error on line 3, column 4: " + kQuoteErr},
      {"open quote over lines", "a\n\"x\ny\n", "record on line 2; parse error on line 3, column 3: " + kQuoteErr},
      {"stray quote, the first of two faults", "a,b\nx\"y,z\n1\n", "parse error on line 2, column 2: " + kBareErr},
      {"another field count", "a,b\n1,2\n3\n", "record on line 3: wrong number of fields"},
      {"a record of a million fields", "a\n" + std::string(999999, ',') + "\n",
       "record on line 2: wrong number of fields"},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstRejection(c.input), c.rejection) << c.name;
}

// Counting follows the lenient reader: the open quote swallows z, giving x and one more record.
// With a header of two fields, the rows of one and three fields are rejected yet count, making 3.
TEST(CountDataRecords, CountsWhatReadCSVMeetsAfterTheHeader) {
  const struct {
    const char* name;
    std::string input;
    int64_t count;
  } cases[] = {
      {"empty input", "", 0},
      {"header only", "a\n", 0},
      {"blank records take no count", "a\n  \nx\n\n", 1},
      {"rejected records count", "a,b\n1\n2,3\n4,5,6\n", 3},
      {"a quoted field over lines is one record", "a\n\"x\ny\"\nz\n", 2},
      {"a quote open at the end is one record", "a\nx\n\"y\nz\n", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(CountDataRecords(c.input), c.count) << c.name;
}

TEST(WithoutByteOrderMark, DropsOneMarkAtTheStartOnly) {
  EXPECT_EQ(WithoutByteOrderMark("\xEF\xBB\xBFname\r\n"), "name\r\n");
  EXPECT_EQ(WithoutByteOrderMark("\xEF\xBB\xBF\xEF\xBB\xBFname"), "\xEF\xBB\xBFname");
  // Two of the mark's three bytes are not a mark and stay.
  EXPECT_EQ(WithoutByteOrderMark("\xEF\xBBname"), "\xEF\xBBname");
  EXPECT_EQ(WithoutByteOrderMark("na\xEF\xBB\xBFme"), "na\xEF\xBB\xBFme");
  EXPECT_EQ(WithoutByteOrderMark("\xEF\xBB\xBF"), "");
}

// The closing comma keeps the row at three fields; without it the empty port would vanish.
TEST(WriteCSV, EmptyLastFieldEndsTheLineWithAComma) {
  EXPECT_EQ(WriteCSV({"name", "province_name", "port"}, {{"Bandung", "Jawa Barat", ""}}),
            "name,province_name,port\nBandung,Jawa Barat,\n");
}

// White space forces quotes at the start of a field only, so "trail " stays bare. A quote inside a
// field is doubled.
TEST(WriteCSV, QuotingRules) {
  EXPECT_EQ(WriteCSV({"h"}, {{"a,b", "q\"x", " lead", "\tlead", "\\.", "", "line\nx", "cr\r", "plain", "trail "}}),
            "h\n\"a,b\",\"q\"\"x\",\" lead\",\"\tlead\",\"\\.\",,\"line\nx\",\"cr\r\",plain,trail \n");
}

// The row holds a plain line feed, not "\r\n", which the reader turns into "\n" inside quotes.
TEST(WriteCSV, RoundTripsThroughTheStrictReader) {
  const std::vector<std::string> row{"a,b", "q\"x", "multi\nline", "", "x"};
  const std::string text = WriteCSV({"1", "2", "3", "4", "5"}, {row});
  Reader reader(text, Mode::kStrict);
  // Passes over the header, whose five fields set the count the row must match.
  ASSERT_EQ(reader.Read(), Reader::Step::kRecord);
  ASSERT_EQ(reader.Read(), Reader::Step::kRecord);
  EXPECT_EQ(Fields(reader.Fields().begin(), reader.Fields().end()), row);
}

}  // namespace
}  // namespace csv
