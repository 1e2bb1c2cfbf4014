// Shortest round-trip decimals: plain notation for 1e-6 <= |x| < 1e21,
// exponent notation outside that range with an unpadded exponent (1e-7).
#include "pkg/json/float_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "pkg/json/json.h"

namespace json {
namespace {

// The value must be finite; FormatAny filters out the rest before it calls this. The thresholds
// are converted to F, so a float is compared with float limits.
template <class F>
std::size_t WriteShortestOf(char* buffer, F value) {
  const F magnitude = std::fabs(value);
  // Zero is below 1e-6 but has to stay plain, or it would come out with an exponent.
  const bool exponent = magnitude != 0 && (magnitude < F(1e-6) || magnitude >= F(1e21));
  const auto result = std::to_chars(buffer, buffer + kMaxFloatText, value,
                                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::size_t length = static_cast<std::size_t>(result.ptr - buffer);
  // to_chars pads the exponent to two digits ("e-07"); drop that padding.
  if (exponent && length >= 4 && std::memcmp(buffer + length - 4, "e-0", 3) == 0) {
    // For "1e-07" the 7 moves over the 0 and the length drops from 5 to 4, giving "1e-7"; "e-10"
    // does not match and stays whole.
    buffer[length - 2] = buffer[length - 1];
    --length;
  }
  return length;
}

template <class F>
std::string FormatAny(F value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buffer[kMaxFloatText];
  return std::string(buffer, WriteShortestOf(buffer, value));
}

}  // namespace

std::size_t WriteShortest(char* buffer, double value) { return WriteShortestOf(buffer, value); }
std::size_t WriteShortest(char* buffer, float value) { return WriteShortestOf(buffer, value); }

std::string FormatFloat(double value) { return FormatAny(value); }
std::string FormatFloat32(float value) { return FormatAny(value); }

double Float32AsDouble(float value) {
  if (!std::isfinite(value)) return value;
  char buffer[kMaxFloatText];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  // from_chars leaves its target alone on an error, so the plain conversion is the fallback.
  // Normally 1.1f is written as "1.1" and read back as the double 1.1.
  double widened = value;
  std::from_chars(buffer, written.ptr, widened);
  return widened;
}

}  // namespace json
