#pragma once
// JSON values and the exact encoding of the service's replies:
// no indentation; <, >, & as \u003c \u003e \u0026; U+2028/U+2029 escaped;
// invalid UTF-8 replaced by U+FFFD (written as \ufffd); members in insertion
// order for records (ordered values) and byte order for maps (sorted values).
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/result/result.h"

namespace json {

using Value = nlohmann::ordered_json;  // records: members in declaration order
using Map = nlohmann::json;            // maps: keys in byte order

// Fails (with a message) for numbers that JSON cannot hold (NaN, infinities)
// and for the binary and discarded kinds of value.
Result<std::string> Encode(const Value& value);
Result<std::string> Encode(const Map& value);

// The same, appended to `out`; on failure `out` is left as it was.
Status AppendEncoded(std::string& out, const Value& value);
Status AppendEncoded(std::string& out, const Map& value);

// Writes a JSON string literal (with quotes) by the escaping rules above.
void AppendQuoted(std::string& out, std::string_view text);

// Shortest round-trip decimal of a double: plain digits for 1e-6 <= |x| < 1e21
// (an integral value without a decimal point: 3.0 gives 3), otherwise exponent
// form with a sign and no padding of the exponent (1e-7, 1.5e-10, 1e+21).
// NaN and the infinities give "NaN", "+Inf" and "-Inf" (Encode refuses them).
std::string FormatFloat(double value);
// The same for a 32-bit float (shortest digits that read back as that float).
std::string FormatFloat32(float value);
// A double holding the shortest decimal of a float, so a float column encodes
// as e.g. 1.1 rather than 1.100000023841858.
double Float32AsDouble(float value);

// RFC 3339 with fractional seconds as far as non-zero. `wall` is the wall-clock
// value in microseconds since 1970-01-01 in the zone given by `offset_seconds`;
// an offset of 0 is written "Z", others as +hh:mm or -hh:mm.
std::string FormatRFC3339(int64_t wall_micros, int offset_seconds);

}  // namespace json
