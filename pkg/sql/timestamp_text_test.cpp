/*
 * Pins down the text forms of Timestamp from both sides: the formatters are compared with exact
 * strings, the parsers with exact micros and offsets, and two round trips tie each parser to its
 * formatter. A Timestamp holds wall-clock time, so the offset is checked as a field of its own and
 * does not shift micros. Tables of literal cases drive the checks and name the failing text.
 */
#include "pkg/sql/timestamp_text.h"

#include <gtest/gtest.h>

#include <string>

#include "pkg/json/json.h"

namespace sql {
namespace {

constexpr int64_t kSecond = 1'000'000;
// 2024-05-01 10:20:30 as seconds since 1970-01-01.
constexpr int64_t kMay1 = 1714558830;

TEST(TimestampText, FormatsWallClockWithSixFractionDigits) {
  struct Case {
    Timestamp ts;
    std::string text;
  } cases[] = {
      {{kMay1 * kSecond + 123456, 0}, "2024-05-01 10:20:30.123456"},
      {{kMay1 * kSecond, 25200}, "2024-05-01 10:20:30.000000"},  // the offset is not written
      {{0, 0}, "1970-01-01 00:00:00.000000"},
      {{-1, 0}, "1969-12-31 23:59:59.999999"},
      {{-62135596800LL * kSecond - 86400 * kSecond, 0}, "0001-12-31 00:00:00.000000 BC"},
  };
  // The -1 case needs rounding toward the past: one microsecond before 1970 belongs to second 59
  // of the previous day, with fraction 999999. The last case lies one day before 0001-01-01, in
  // the year written as 0001 BC, since this form has no year 0.
  for (const auto& c : cases) EXPECT_EQ(FormatTimestamp(c.ts), c.text);
}

TEST(TimestampText, ParsesServerForms) {
  struct Case {
    std::string text;
    Timestamp ts;
  } cases[] = {
      {"2024-05-01 10:20:30", {kMay1 * kSecond, 0}},
      {"2024-05-01 10:20:30.5", {kMay1 * kSecond + 500000, 0}},
      {"2024-05-01 10:20:30.123456", {kMay1 * kSecond + 123456, 0}},
      {"2024-05-01 10:20:30.123+07", {kMay1 * kSecond + 123000, 25200}},
      {"2024-05-01 10:20:30-03:30", {kMay1 * kSecond, -12600}},
      {"2024-05-01 10:20:30+05:53:28", {kMay1 * kSecond, 5 * 3600 + 53 * 60 + 28}},
      {"1969-12-31 23:59:59.999999", {-1, 0}},
      {"0001-12-31 00:00:00 BC", {-62135596800LL * kSecond - 86400 * kSecond, 0}},
  };
  for (const auto& c : cases) {
    auto ts = ParseTimestamp(c.text);
    ASSERT_TRUE(ts.has_value()) << c.text;
    // The zone leaves micros alone: "+07" keeps 10:20:30.123 and sets 7 * 3600 = 25200. The sign
    // covers the minutes too, so -03:30 is -(10800 + 1800) = -12600.
    EXPECT_EQ(*ts, c.ts) << c.text;
  }
}

TEST(TimestampText, RejectsOtherText) {
  // Among these are near misses: month 13, 30 February, a point without digits, a one-digit zone
  // hour, and the T separator that belongs to RFC 3339.
  for (std::string text : {"infinity", "-infinity", "2024-05-01", "2024-13-01 00:00:00", "2024-02-30 00:00:00",
                           "2024-05-01 10:20:30.", "2024-05-01 10:20:30+7", "2024-05-01T10:20:30", "now"}) {
    EXPECT_FALSE(ParseTimestamp(text).has_value()) << text;
  }
}

TEST(TimestampText, RoundTrips) {
  // The third value is 7 microseconds past a midnight 800000 days before 1970, a BC date; the
  // fourth is the last second of year 9999.
  for (int64_t micros :
       {int64_t{0}, kMay1 * kSecond + 1, int64_t{-86400} * kSecond * 800000 + 7, int64_t{253402300799} * kSecond}) {
    auto back = ParseTimestamp(FormatTimestamp({micros, 0}));
    ASSERT_TRUE(back.has_value()) << micros;
    EXPECT_EQ(back->micros, micros);
  }
}

TEST(TimestampText, ZonedTextDropsTrailingFractionZerosAndWritesTheOffset) {
  struct Case {
    Timestamp ts;
    std::string text;
  } cases[] = {
      {{kMay1 * kSecond + 123400, 25200}, "2024-05-01 10:20:30.1234+07:00"},
      {{kMay1 * kSecond, 0}, "2024-05-01 10:20:30+00:00"},
      {{kMay1 * kSecond + 1, -(3 * 3600 + 30 * 60)}, "2024-05-01 10:20:30.000001-03:30"},
      {{kMay1 * kSecond + 500000, 19800}, "2024-05-01 10:20:30.5+05:30"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatZonedText(c.ts), c.text);
}

constexpr int64_t k2024May1 = 1714521600LL * 1'000'000;  // 2024-05-01T00:00:00 in microseconds

TEST(ParseRFC3339, ReadsWallClockAndOffset) {
  struct Case {
    const char* text;
    Timestamp want;
  };
  const Case cases[] = {
      {"2024-05-01T00:00:00Z", {k2024May1, 0}},
      {"2024-05-01t00:00:00z", {k2024May1, 0}},
      {"2024-05-01T10:20:30.1234+07:00", {k2024May1 + 37'230'123'400, 25200}},
      {"2024-05-01T00:00:00.000001-03:30", {k2024May1 + 1, -12600}},
      {"2024-05-01T00:00:00.123456789Z", {k2024May1 + 123456, 0}},  // beyond microseconds: cut off
      {"1969-12-31T23:59:59.5Z", {-500'000, 0}},
      {"2024-02-29T00:00:00+00:00", {k2024May1 - 62LL * 86'400'000'000, 0}},
  };
  // 10:20:30 is 37230 seconds into the day, and 29 February lies 1 + 31 + 30 = 62 days before 1
  // May.
  for (const auto& c : cases) {
    Result<Timestamp> got = ParseRFC3339(c.text);
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.message();
    EXPECT_EQ(got.value(), c.want) << c.text;
  }
}

TEST(ParseRFC3339, RefusesMalformedText) {
  for (const char* text :
       {"", "2024-05-01", "2024-05-01 10:20:30Z", "2024-05-01T10:20:30", "2024-05-01T10:20:30.Z",
        "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T10:60:00Z",
        "2024-05-01T10:20:30+0700", "2024-05-01T10:20:30Zjunk", "2024-05-01T10:20:30+07:00:00"}) {
    Result<Timestamp> got = ParseRFC3339(text);
    ASSERT_FALSE(got.ok()) << text;
    // rfind with position 0 can match only at the start, so the prefix is fixed while the reason
    // after it is free.
    EXPECT_EQ(got.message().rfind("parsing time \"" + std::string(text) + "\" as RFC 3339: ", 0), 0u) << got.message();
  }
}

TEST(ParseRFC3339, ReadsBackWhatTheJsonFormWrites) {
  for (const Timestamp& t :
       {Timestamp{k2024May1 + 37'230'123'400, 25200}, Timestamp{-1, 0}, Timestamp{k2024May1, -(9 * 3600 + 30 * 60)}}) {
    const std::string text = json::FormatRFC3339(t.micros, t.offset_seconds);
    EXPECT_EQ(ParseRFC3339(text).value(), t) << text;
  }
}

}  // namespace
}  // namespace sql
