#pragma once
// Text the database cannot store: its text columns hold UTF-8 without NUL
// characters, and a statement carrying anything else fails (and with it the
// rest of its transaction). A row holding such text is refused on its own,
// before it is validated, with what is wrong and how to fix it.
#include <optional>
#include <string>
#include <string_view>

#include "pkg/csv/csv.h"

namespace importer {

inline constexpr std::string_view kNotUTF8 = "the text is not valid UTF-8; save the file as UTF-8";
inline constexpr std::string_view kHoldsNUL =
    "the text holds a NUL character (byte 0), which cannot be stored; remove it from the file";

// The problem of the first field that cannot be stored, if any.
std::optional<std::string_view> UnstorableText(const csv::Record& row);

}  // namespace importer
