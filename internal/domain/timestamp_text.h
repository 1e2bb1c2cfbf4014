#pragma once
// RFC 3339 text back to a timestamp: the inverse of json::FormatRFC3339.
#include <string_view>

#include "pkg/result/result.h"
#include "pkg/sql/value.h"

namespace domain {

// Parses "2024-05-01T10:20:30.1234+07:00" (or "...Z") into the wall-clock
// value it names and its offset (here 7 hours). Fractions beyond microseconds
// are cut off. Malformed text or an impossible date or time is an error.
Result<sql::Timestamp> ParseRFC3339(std::string_view text);

}  // namespace domain
