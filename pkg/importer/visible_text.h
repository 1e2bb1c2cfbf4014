#pragma once
// Text shown back to a user so that nothing in it hides: characters that a
// screen shows as nothing or as a plain space (controls, format characters
// such as the byte-order mark, the other space characters) are written as
// \uFEFF (\U000E0001 above U+FFFF), and a byte that is not UTF-8 as \xE9.
#include <string>
#include <string_view>

namespace importer {

std::string Visible(std::string_view text);

}  // namespace importer
