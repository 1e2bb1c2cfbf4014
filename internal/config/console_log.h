#pragma once
// The standard console log: one line on standard error, prefixed with the
// local date and time ("2024/05/01 16:49:27 text").
#include <string_view>

namespace config {

void ConsoleLog(std::string_view text);

}  // namespace config
