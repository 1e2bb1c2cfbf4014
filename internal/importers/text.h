#pragma once
// The field rules the area row handlers share.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/csv/csv.h"

namespace importers {

// Field `index` (0-based) without white space at both ends; "" when the row
// is shorter.
std::string Field(const csv::Record& row, size_t index);

// The number of characters of UTF-8 text (an invalid byte counts as one).
size_t CharCount(std::string_view text);

// The text upper-cased by Unicode's simple case mapping, as the parent
// lookups and duplicate tests compare names.
std::string Upper(std::string_view text);

// The one error of a name field, if any: required, at least 2 and at most
// 255 characters. `key` is the field's name in the texts ("name").
std::optional<std::string> NameError(std::string_view value, std::string_view key = "name");

// "<key> is required" for an empty field.
std::optional<std::string> RequiredError(std::string_view value, std::string_view key);

}  // namespace importers
