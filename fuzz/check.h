#pragma once
// The oracle of the fuzz targets besides the sanitizers: a property that does
// not hold aborts with its text, so libFuzzer keeps the input as a crash.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

inline void Check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property does not hold: %s\n", property);
  std::abort();
}

// The input as text.
inline std::string_view Text(const unsigned char* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits off the text before the first `separator` (all of it when there is
// none), so one input can carry several fields.
inline std::string_view TakeField(std::string_view& input, char separator = '\n') {
  const size_t at = input.find(separator);
  std::string_view field = input.substr(0, at);
  input = at == std::string_view::npos ? std::string_view{} : input.substr(at + 1);
  return field;
}

}  // namespace fuzz
