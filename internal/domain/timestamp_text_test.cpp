/*
 * Tests ParseRFC3339 on accepted text, refused text and the output of the JSON formatter. Expected
 * values are built from one midnight constant plus microseconds of wall-clock time, so they do not
 * shift with the offset.
 */
#include "internal/domain/timestamp_text.h"

#include <gtest/gtest.h>

#include <string>

#include "pkg/json/json.h"

namespace domain {
namespace {

constexpr int64_t k2024May1 = 1714521600LL * 1'000'000;  // 2024-05-01T00:00:00 in microseconds

TEST(ParseRFC3339, ReadsWallClockAndOffset) {
  struct Case {
    const char* text;
    sql::Timestamp want;
  };
  // 10:20:30.1234 is 37230 seconds plus 123400 microseconds, and 29 February lies 1 + 31 + 30 = 62
  // days before 1 May.
  const Case cases[] = {
      {"2024-05-01T00:00:00Z", {k2024May1, 0}},
      {"2024-05-01t00:00:00z", {k2024May1, 0}},
      {"2024-05-01T10:20:30.1234+07:00", {k2024May1 + 37'230'123'400, 25200}},
      {"2024-05-01T00:00:00.000001-03:30", {k2024May1 + 1, -12600}},
      {"2024-05-01T00:00:00.123456789Z", {k2024May1 + 123456, 0}},  // beyond microseconds: cut off
      {"1969-12-31T23:59:59.5Z", {-500'000, 0}},
      {"2024-02-29T00:00:00+00:00", {k2024May1 - 62LL * 86'400'000'000, 0}},
  };
  for (const auto& c : cases) {
    Result<sql::Timestamp> got = ParseRFC3339(c.text);
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.message();
    EXPECT_EQ(got.value(), c.want) << c.text;
  }
}

// Besides bad dates and times, this covers a space instead of T, a missing zone, an offset without
// its colon and text left after the zone.
TEST(ParseRFC3339, RefusesMalformedText) {
  for (const char* text :
       {"", "2024-05-01", "2024-05-01 10:20:30Z", "2024-05-01T10:20:30", "2024-05-01T10:20:30.Z",
        "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T10:60:00Z",
        "2024-05-01T10:20:30+0700", "2024-05-01T10:20:30Zjunk", "2024-05-01T10:20:30+07:00:00"}) {
    Result<sql::Timestamp> got = ParseRFC3339(text);
    ASSERT_FALSE(got.ok()) << text;
    // rfind from position 0 acts as a starts-with test, leaving the reason after the prefix open.
    EXPECT_EQ(got.message().rfind("parsing time \"" + std::string(text) + "\" as RFC 3339: ", 0), 0u) << got.message();
  }
}

TEST(ParseRFC3339, ReadsBackWhatTheJsonFormWrites) {
  // Includes a time before 1970 and a negative offset with a half hour, -34200 seconds.
  for (const sql::Timestamp& t : {sql::Timestamp{k2024May1 + 37'230'123'400, 25200}, sql::Timestamp{-1, 0},
                                  sql::Timestamp{k2024May1, -(9 * 3600 + 30 * 60)}}) {
    const std::string text = json::FormatRFC3339(t.micros, t.offset_seconds);
    EXPECT_EQ(ParseRFC3339(text).value(), t) << text;
  }
}

}  // namespace
}  // namespace domain
