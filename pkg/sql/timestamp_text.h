#pragma once
// The text forms of timestamps, both ways: PostgreSQL's ISO form, RFC 3339
// (the JSON form), and the zoned text that text time columns hold.
#include <optional>
#include <string>
#include <string_view>

#include "pkg/result/result.h"
#include "pkg/sql/value.h"

namespace sql {

// "2024-05-01 10:20:30.123456": the wall-clock value, always six fraction
// digits, years before 1 written with " BC". The offset is not written.
std::string FormatTimestamp(const Timestamp& ts);

// Reads "YYYY-MM-DD HH:MM:SS[.f...][+HH[:MM[:SS]]][ BC]" as the server prints
// timestamp and timestamptz values; the zone, when present, becomes the
// offset. Nothing for any other text (such as "infinity").
std::optional<Timestamp> ParseTimestamp(std::string_view text);

// "2024-05-01 10:20:30.1234+07:00": the wall-clock value with the fraction's
// trailing zeros dropped (no point for a whole second) and the offset as
// +HH:MM. The form of text columns that hold a local time with its zone.
std::string FormatZonedText(const Timestamp& ts);

// Parses "2024-05-01T10:20:30.1234+07:00" (or "...Z") into the wall-clock
// value it names and its offset (here 7 hours): the inverse of
// json::FormatRFC3339. Fractions beyond microseconds are cut off. Malformed
// text or an impossible date or time is an error.
Result<Timestamp> ParseRFC3339(std::string_view text);

}  // namespace sql
