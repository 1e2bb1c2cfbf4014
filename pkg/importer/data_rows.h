#pragma once
// How many data rows an upload holds, counted as the import reads them: each
// record after the header that the reader hands on or rejects, so that every
// one of them ends up imported or skipped. A file in which the strict reader
// finds no well-formed data record is refused with the reader's text for its
// first rejected record (line and column), or counted 0 when it has none.
#include <cstdint>
#include <string_view>

#include "pkg/result/result.h"

namespace importer {

inline constexpr std::string_view kNoReadableRow = "no data row could be read: ";

// The data rows of `bytes` (0: none, the file is empty or has only headers),
// or kNoReadableRow followed by the reader's text.
Result<int64_t> CountDataRows(std::string_view bytes);

}  // namespace importer
