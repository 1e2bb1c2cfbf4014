#pragma once
// PostgreSQL's ISO text form of timestamps, both ways.
#include <optional>
#include <string>
#include <string_view>

#include "pkg/sql/value.h"

namespace sql {

// "2024-05-01 10:20:30.123456": the wall-clock value, always six fraction
// digits, years before 1 written with " BC". The offset is not written.
std::string FormatTimestamp(const Timestamp& ts);

// Reads "YYYY-MM-DD HH:MM:SS[.f...][+HH[:MM[:SS]]][ BC]" as the server prints
// timestamp and timestamptz values; the zone, when present, becomes the
// offset. Nothing for any other text (such as "infinity").
std::optional<Timestamp> ParseTimestamp(std::string_view text);

}  // namespace sql
