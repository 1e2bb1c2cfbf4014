/*
 * Drops a single leading UTF-8 mark by narrowing the view, copying nothing.
 */
#include "pkg/csv/csv.h"

namespace csv {

std::string_view WithoutByteOrderMark(std::string_view input) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (input.starts_with(kMark)) input.remove_prefix(kMark.size());
  return input;
}

}  // namespace csv
