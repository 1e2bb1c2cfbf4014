#pragma once
// The header line of an upload against the expected column names: equal in
// number and, ignoring case and the white space at both ends, name by name.
// A header that does not match is shown as read, with its invisible
// characters written visibly, and with a hint when the file looks like a
// spreadsheet's other text formats: fields separated by semicolons or tabs,
// or text in UTF-16.
#include <string>
#include <string_view>
#include <vector>

#include "pkg/result/result.h"

namespace importer {

// "failed to read CSV headers: <reader's text>" for a file without a readable
// first record, "invalid CSV headers. Expected: <names>. Got: <fields>" (and
// the hint, after "; ") for one that does not match.
Status CheckHeader(std::string_view bytes, const std::vector<std::string>& expected);

}  // namespace importer
