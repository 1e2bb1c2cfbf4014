#pragma once
// A streaming CSV reader over bytes in memory: comma-separated, no comment
// character, "\r\n" read as "\n" everywhere (a lone "\r" before the end of the
// input is dropped too), empty lines skipped, and the field count fixed by the
// first record. The two modes differ as follows:
//
//   lenient: leading white space of a field dropped (also before a quote);
//            a quote inside an unquoted field, or a lone quote inside a quoted
//            one, is a literal quote; a quoted field open at the end of the
//            input ends there.
//   strict:  white space kept; those three cases reject the record.
//
// A rejected record does not stop reading: the next Read starts on the line
// after the one where the fault was found.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace csv {

enum class Mode { kLenient, kStrict };

// The short texts of a rejection.
inline constexpr std::string_view kErrFieldCount = "wrong number of fields";
inline constexpr std::string_view kErrBareQuote = "bare \" in non-quoted-field";
inline constexpr std::string_view kErrQuote = "extraneous or missing \" in quoted-field";
// The text of a read with no record at all.
inline constexpr std::string_view kEOF = "EOF";

class Reader {
 public:
  enum class Step { kRecord, kRejected, kEnd };

  Reader(std::string_view input, Mode mode) : input_(input), lenient_(mode == Mode::kLenient) {}

  // Reads the next record. After kRecord and kRejected, Fields() holds its
  // fields (those read before the fault, for a rejected one); after kRejected,
  // Error() holds the rejection text with its line and column.
  Step Read();

  // Valid until the next Read.
  const std::vector<std::string_view>& Fields() const { return fields_; }
  const std::string& Error() const { return error_; }

 private:
  struct Line {
    std::string_view content;  // without the line feed (and a carriage return before it)
    bool newline = false;      // the line ended with a line feed
    size_t Length() const { return content.size() + (newline ? 1 : 0); }
  };

  // The next physical line; false at the end of the input.
  bool ReadLine(Line& line);
  void Reject(int64_t start_line, int64_t line, int64_t column, std::string_view what);

  std::string_view input_;
  size_t offset_ = 0;
  bool lenient_;
  int64_t line_number_ = 0;
  int64_t expected_fields_ = 0;  // 0 until a record with fields fixes it
  std::string buffer_;
  std::vector<size_t> field_ends_;
  std::vector<std::string_view> fields_;
  std::string error_;
};

}  // namespace csv
