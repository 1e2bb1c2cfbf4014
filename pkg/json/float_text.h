#pragma once
// Writing finite floating-point numbers in the JSON number form, into a
// caller's buffer so the encoder needs no temporary strings.
#include <cstddef>

namespace json {

inline constexpr std::size_t kMaxFloatText = 64;

// Writes the shortest round-trip form of a finite number into `buffer`
// (at least kMaxFloatText bytes) and returns the number of bytes written.
std::size_t WriteShortest(char* buffer, double value);
std::size_t WriteShortest(char* buffer, float value);

}  // namespace json
