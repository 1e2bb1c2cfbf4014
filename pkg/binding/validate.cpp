// Failure lines of validation.
#include <string>
#include <string_view>

#include "pkg/binding/validate.h"

namespace binding::detail {

void AppendFailure(std::string& lines, std::string_view key, std::string_view field, std::string_view rule) {
  // Separating before rather than after keeps the text free of a trailing line feed, and Validate
  // takes an empty `lines` as success.
  if (!lines.empty()) lines += '\n';
  lines += "Key: '";
  lines += key;
  lines += "' Error:Field validation for '";
  lines += field;
  lines += "' failed on the '";
  lines += rule;
  lines += "' tag";
}

}  // namespace binding::detail
