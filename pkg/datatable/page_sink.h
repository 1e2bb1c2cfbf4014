#pragma once
// Where a listing goes as it is read: its two counts first, then the rows of
// its page in order. A short page is held whole (DataTableResponse); a long
// one can be written out row by row as the rows come.
#include <cstdint>

#include "pkg/json/json.h"

namespace datatable {

class PageSink {
 public:
  virtual ~PageSink() = default;
  // The counts, once, before any row. False ends the listing: no row is read.
  virtual bool Counts(int64_t total, int64_t filtered) = 0;
  // The next row, keyed by column alias. False ends the listing: no further
  // row is read.
  virtual bool Row(json::Map&& row) = 0;
};

}  // namespace datatable
