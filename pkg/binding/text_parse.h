#pragma once
// Parsing query-parameter text into numbers and booleans, with failure texts
// in the form clients of this service know:
//   strconv.ParseInt: parsing "x": invalid syntax
//   strconv.ParseInt: parsing "99999999999": value out of range
#include <cstdint>
#include <string_view>

#include "pkg/result/result.h"

namespace binding::detail {

// Base-10 integers with an optional sign, fitting in `bits` bits.
Result<int64_t> ParseInt(std::string_view text, int bits);
// Base-10 unsigned integers (no sign), fitting in `bits` bits.
Result<uint64_t> ParseUint(std::string_view text, int bits);
// Decimal numbers with optional sign and exponent, "inf" and "nan";
// `bits` 32 rounds to a float and 64 to a double.
Result<double> ParseFloat(std::string_view text, int bits);
// 1, t, T, TRUE, true, True and 0, f, F, FALSE, false, False.
Result<bool> ParseBool(std::string_view text);

}  // namespace binding::detail
