#pragma once
// White space as the readers and the writer see it: the Unicode White_Space
// characters, decoded from UTF-8 (an invalid byte is never space).
#include <cstddef>
#include <string_view>

namespace csv {

// The byte length of the white-space character at the start of `text`, or 0
// when `text` does not start with one.
size_t SpaceLength(std::string_view text);

// `text` without white space at its start.
std::string_view TrimLeft(std::string_view text);
// `text` without white space at both ends.
std::string_view TrimSpace(std::string_view text);

}  // namespace csv
