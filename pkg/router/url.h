#pragma once
// Percent-encoding of URL paths and query strings.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace router {

// Decodes %XX escapes; "+" stays "+". Empty when an escape is malformed.
std::optional<std::string> PathUnescape(std::string_view text);
// Decodes %XX escapes and "+" as a space. Empty when an escape is malformed.
std::optional<std::string> QueryUnescape(std::string_view text);
// Keeps A-Z a-z 0-9 - _ . ~, writes a space as "+" and every other byte as %XX.
std::string QueryEscape(std::string_view text);

// Parses "a=1&b=x+y&a=2" into decoded keys and values, keeping the first value
// of each key. Pairs with a malformed escape or a ";" are skipped.
std::map<std::string, std::string> ParseQuery(std::string_view raw_query);

}  // namespace router
