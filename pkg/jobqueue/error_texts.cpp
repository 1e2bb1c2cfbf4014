/*
 * Cuts joined texts at the separator and drops empty ones, such as the one before a leading
 * separator.
 */
#include "pkg/jobqueue/error_texts.h"

#include "pkg/jobqueue/jobqueue.h"

namespace jobqueue {

void ErrorTexts::Feed(std::string_view piece, const Each& each) {
  rest_.append(piece);
  size_t start = 0;
  for (size_t sep = rest_.find(kErrorSeparator); sep != std::string::npos;
       sep = rest_.find(kErrorSeparator, start)) {
    if (sep > start) each(std::string_view(rest_).substr(start, sep - start));
    start = sep + kErrorSeparator.size();
  }
  // What stays may end in half a separator, which the next piece completes.
  rest_.erase(0, start);
}

void ErrorTexts::Finish(const Each& each) {
  if (!rest_.empty()) each(rest_);
  rest_.clear();
}

}  // namespace jobqueue
