// The checks an upload passes before any row is written: the header line, the
// count of its data rows, and the text of a row the database cannot store.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pkg/importer/data_rows.h"
#include "pkg/importer/header_check.h"
#include "pkg/importer/storable_text.h"
#include "pkg/importer/visible_text.h"

namespace importer {
namespace {

const std::vector<std::string> kCity{"name", "province_name", "port"};

// Turns acceptance into an empty string, so that a case can compare one text whether the header
// passes or not.
std::string HeaderError(const std::string& bytes, const std::vector<std::string>& expected = kCity) {
  Status checked = CheckHeader(bytes, expected);
  return checked ? "" : checked.message();
}

TEST(CheckHeader, MatchesIgnoringCaseAndSurroundingSpace) {
  EXPECT_EQ(HeaderError(" Name ,PROVINCE_NAME,port\r\nx,y,z\r\n"), "");
  // A header that ends the file without a line break is accepted too; missing data rows are not
  // this check's concern.
  EXPECT_EQ(HeaderError("name,province_name,port"), "");
}

// The hint names the separator that seems to be in use. With one semicolon and two tabs it names
// the tab; once commas split the line, a stray semicolon gives no hint, and neither does a comma
// inside a quoted field.
TEST(CheckHeader, ShowsTheHeaderAsReadWithItsHiddenCharactersAndAHint) {
  const std::string expected = "invalid CSV headers. Expected: name, province_name, port. Got: ";
  const struct {
    const char* name;
    // A std::string, because the UTF-16 case holds NUL bytes: its explicit length of 10 covers the
    // two leading bytes and four letters with a NUL each, where a plain literal would end at the
    // first NUL. When adding cases, note that a \x escape swallows every hex digit after it, so
    // the next character must not be one.
    std::string bytes;
    std::string got;
  } cases[] = {
      {"a byte-order mark the upload kept", "\xEF\xBB\xBFname,province_name,port\n", "\\uFEFFname, province_name, port"},
      {"a zero-width space and a no-break space", "name\xE2\x80\x8B,province\xC2\xA0name,port\n",
       "name\\u200B, province\\u00A0name, port"},
      {"a byte of another encoding", "nam\xE9,province_name,port\n", "nam\\xE9, province_name, port"},
      {"a control character", "name,province_name,po\x01rt\n", "name, province_name, po\\u0001rt"},
      {"a missing column", "name,province_name\n", "name, province_name"},
      {"semicolons", "name;province_name;port\r\n",
       "name;province_name;port; the file seems to use ';' between fields; save it as comma-separated (CSV)"},
      {"tabs", "name\tprovince_name\tport\n",
       "name\\u0009province_name\\u0009port; the file seems to use tab between fields; save it as "
       "comma-separated (CSV)"},
      {"more tabs than semicolons", "name;x\tprovince_name\tport\n",
       "name;x\\u0009province_name\\u0009port; the file seems to use tab between fields; save it as "
       "comma-separated (CSV)"},
      {"a semicolon beside commas gives no hint", "name;x,province_name,port\n", "name;x, province_name, port"},
      {"a quoted comma gives no hint", "\"name,province_name;port\"\n", "name,province_name;port"},
      {"UTF-16", std::string("\xFF\xFEn\0a\0m\0e\0", 10) + "\n", "\\xFF\\xFEn\\u0000a\\u0000m\\u0000e\\u0000; the file "
                                                                   "seems to be saved as UTF-16; save it as CSV UTF-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(HeaderError(c.bytes), expected + c.got) << c.name;
}

TEST(CheckHeader, AnUnreadableFirstRecord) {
  EXPECT_EQ(HeaderError(""), "failed to read CSV headers: EOF");
  // Blank lines are skipped in the search for the header, so a file of nothing else ends like an
  // empty one.
  EXPECT_EQ(HeaderError("\r\n\n"), "failed to read CSV headers: EOF");
  // Columns count from 1: in na"me the quote is the third character.
  EXPECT_EQ(HeaderError("na\"me\n", {"name"}),
            "failed to read CSV headers: parse error on line 1, column 3: bare \" in non-quoted-field");
}

TEST(Visible, LeavesPrintableTextAlone) {
  EXPECT_EQ(Visible(" Café, Jawa Barat ; x"), " Café, Jawa Barat ; x");
  EXPECT_EQ(Visible("\xF0\x9F\x9A\x9A truck"), "\xF0\x9F\x9A\x9A truck");
  // These four bytes decode to U+E0001, an invisible character too large for four hex digits,
  // hence the eight-digit \U form.
  EXPECT_EQ(Visible("tag\xF3\xA0\x80\x81"), "tag\\U000E0001");
  // E2 opens a three-byte sequence, but only two bytes are there.
  EXPECT_EQ(Visible("\xE2\x82"), "\\xE2\\x82") << "each byte of a truncated sequence";
}

TEST(CountDataRows, CountsEveryRowTheImportReadsOrRefusesTheFile) {
  const struct {
    const char* name;
    std::string bytes;
    std::optional<int64_t> rows;  // none: refused with `error`
    std::string error = {};
  } cases[] = {
      {"header only", "name\n", 0},
      {"blank lines only", "name\n\r\n   \n", 0},
      {"rows, a blank one and one of another field count", "a,b\n1,2\n\n3\n4,5\n", 3},
      {"a stray quote among good rows", "name\nx\ny\"z\n", 2},
      {"an unterminated quote", "name\n\"Bali\nJawa\n", std::nullopt,
       "no data row could be read: record on line 2; parse error on line 3, column 6: extraneous or missing \" in "
       "quoted-field"},
      {"a stray quote", "name\nBa\"li\n", std::nullopt,
       "no data row could be read: parse error on line 2, column 3: bare \" in non-quoted-field"},
      {"another field count", "name,province_name,port\nBandung,Jawa Barat\n", std::nullopt,
       "no data row could be read: record on line 2: wrong number of fields"},
      {"a row of a million fields", "name\n" + std::string(999999, ',') + "\n", std::nullopt,
       "no data row could be read: record on line 2: wrong number of fields"},
  };
  for (const auto& c : cases) {
    auto rows = CountDataRows(c.bytes);
    if (c.rows) {
      // ASSERT leaves the test at once, so a refused file is never dereferenced on the next line;
      // the cases after it do not run then.
      ASSERT_TRUE(rows) << c.name << ": " << rows.message();
      EXPECT_EQ(*rows, *c.rows) << c.name;
    } else {
      ASSERT_FALSE(rows) << c.name;
      EXPECT_EQ(rows.message(), c.error) << c.name;
    }
  }
}

TEST(UnstorableText, NamesTheProblemOfTheFirstBadField) {
  using Fields = std::vector<std::string>;
  // The overlong case spells "/" in two bytes where one is enough, and the surrogate case encodes
  // U+D800; both follow the UTF-8 bit pattern yet are invalid. In the last case both fields are
  // bad, and the NUL in the first one decides the answer. Strings with a NUL need their explicit
  // length, or they would be cut short before it.
  const struct {
    const char* name;
    Fields row;
    std::optional<std::string_view> problem;
  } cases[] = {
      {"UTF-8 of every length", {"Café", "東京", "\xF0\x9F\x9A\x9A"}, std::nullopt},
      {"Windows-1252", {"Caf\xE9"}, kNotUTF8},
      {"a truncated sequence at the end", {"ok", "Caf\xC3"}, kNotUTF8},
      {"an overlong form", {"\xC0\xAF"}, kNotUTF8},
      {"a surrogate", {"\xED\xA0\x80"}, kNotUTF8},
      {"a NUL byte", {"Ba", std::string("li\0", 3)}, kHoldsNUL},
      {"the first problem counts", {std::string("\0", 1), "\xE9"}, kHoldsNUL},
  };
  for (const auto& c : cases) {
    const csv::Record row(c.row.begin(), c.row.end());
    EXPECT_EQ(UnstorableText(row), c.problem) << c.name;
  }
}

}  // namespace
}  // namespace importer
