/*
 * Cuts records out of the input one Read at a time, following quoted fields across line ends.
 * Field text is gathered unescaped in one buffer together with the end offset of each field, and
 * the views handed out point into that buffer. Line and column are tracked alongside for the
 * rejection texts.
 */
#include "pkg/csv/reader.h"

#include "pkg/csv/space.h"

namespace csv {

bool Reader::ReadLine(Line& line) {
  // An input ending in a line feed has no further empty line: "a\n" is one line.
  if (offset_ >= input_.size()) return false;
  const size_t newline = input_.find('\n', offset_);
  const size_t end = newline == std::string_view::npos ? input_.size() : newline;
  std::string_view content = input_.substr(offset_, end - offset_);
  offset_ = newline == std::string_view::npos ? input_.size() : newline + 1;
  line.newline = newline != std::string_view::npos;
  // "\r\n" reads as "\n"; a "\r" right before the end of the input is dropped.
  if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
  line.content = content;
  ++line_number_;
  return true;
}

void Reader::Reject(int64_t start_line, int64_t line, int64_t column, std::string_view what) {
  if (start_line != line) {
    error_ = "record on line " + std::to_string(start_line) + "; parse error on line " + std::to_string(line) +
             ", column " + std::to_string(column) + ": " + std::string(what);
  } else {
    error_ = "parse error on line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
             std::string(what);
  }
}

Reader::Step Reader::Read() {
  fields_.clear();
  field_ends_.clear();
  buffer_.clear();
  error_.clear();

  Line line;
  bool have_line = false;
  while ((have_line = ReadLine(line))) {
    if (!line.content.empty()) break;  // wholly empty lines are no records
  }
  if (!have_line) return Step::kEnd;

  const int64_t record_line = line_number_;
  // Differs from line_number_ when a lone "\r" ends the input inside a quoted field: ReadLine
  // counts that line, but it adds nothing to the field.
  int64_t pos_line = line_number_;
  int64_t column = 1;
  bool rejected = false;
  std::string_view rest = line.content;
  bool rest_newline = line.newline;

  // Offsets are kept instead of views because the buffer may move while it grows.
  auto end_field = [&] { field_ends_.push_back(buffer_.size()); };

  for (bool more_fields = true; more_fields && !rejected;) {
    more_fields = false;
    if (lenient_) {
      const std::string_view trimmed = TrimLeft(rest);
      column += static_cast<int64_t>(rest.size() - trimmed.size());
      rest = trimmed;
    }
    if (rest.empty() || rest.front() != '"') {
      const size_t comma = rest.find(',');
      // With no comma, `comma` is npos and substr takes the whole rest.
      const std::string_view field = rest.substr(0, comma);
      if (!lenient_) {
        if (const size_t quote = field.find('"'); quote != std::string_view::npos) {
          Reject(record_line, line_number_, column + static_cast<int64_t>(quote), kErrBareQuote);
          rejected = true;
          break;
        }
      }
      buffer_.append(field);
      end_field();
      if (comma != std::string_view::npos) {
        rest.remove_prefix(comma + 1);
        column += static_cast<int64_t>(comma + 1);
        // Another round runs even when nothing follows the comma, so "a," gives "a" and an empty
        // field.
        more_fields = true;
      }
      continue;
    }

    // A quoted field, possibly over several lines.
    rest.remove_prefix(1);
    column += 1;
    bool at_end = false;  // the input ended inside the field
    while (true) {
      if (!at_end) {
        if (const size_t quote = rest.find('"'); quote != std::string_view::npos) {
          buffer_.append(rest.substr(0, quote));
          rest.remove_prefix(quote + 1);
          column += static_cast<int64_t>(quote + 1);
          // The order of these tests matters: a doubled quote is text, while a comma or the end of
          // the line closes the field.
          if (!rest.empty() && rest.front() == '"') {
            buffer_.push_back('"');
            rest.remove_prefix(1);
            column += 1;
          } else if (!rest.empty() && rest.front() == ',') {
            rest.remove_prefix(1);
            column += 1;
            end_field();
            more_fields = true;
            break;
          } else if (rest.empty()) {
            end_field();
            break;
          } else if (lenient_) {
            // The quote becomes text and the field stays open, so a following comma belongs to it
            // too.
            buffer_.push_back('"');
          } else {
            // The column has already moved past the quote, so one is taken off to point at it.
            Reject(record_line, line_number_, column - 1, kErrQuote);
            rejected = true;
            break;
          }
          continue;
        }
        if (!rest.empty() || rest_newline) {
          // The field goes on on the next line.
          buffer_.append(rest);
          if (rest_newline) buffer_.push_back('\n');
          column += static_cast<int64_t>(rest.size() + (rest_newline ? 1 : 0));
          // An empty line inside the quotes still has Length 1 through its line feed, so it stays
          // part of the field.
          if (ReadLine(line) && line.Length() > 0) {
            ++pos_line;
            column = 1;
            rest = line.content;
            rest_newline = line.newline;
          } else {
            rest = {};
            rest_newline = false;
            at_end = true;
          }
          continue;
        }
      }
      // The input ended with the field still open.
      if (!lenient_) {
        Reject(record_line, pos_line, column, kErrQuote);
        rejected = true;
        break;
      }
      end_field();
      break;
    }
  }

  // Views are made only now that the buffer has stopped growing; each field begins where the one
  // before it ended.
  size_t begin = 0;
  fields_.reserve(field_ends_.size());
  for (size_t end : field_ends_) {
    fields_.emplace_back(buffer_.data() + begin, end - begin);
    begin = end;
  }

  const auto count = static_cast<int64_t>(fields_.size());
  // A first record rejected before any field was complete leaves the count at 0, so a later one
  // sets it. Records already rejected skip the count check and keep their first text.
  if (expected_fields_ == 0) {
    expected_fields_ = count;
  } else if (!rejected && count != expected_fields_) {
    error_ = "record on line " + std::to_string(record_line) + ": " + std::string(kErrFieldCount);
    rejected = true;
  }
  return rejected ? Step::kRejected : Step::kRecord;
}

}  // namespace csv
