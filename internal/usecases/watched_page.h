#pragma once
// A listing page that notes when it has been handed anything, so that a
// listing read that fails after that is not run again (Helper::Read).
#include "pkg/datatable/page_sink.h"

namespace usecases {

class WatchedPage : public datatable::PageSink {
 public:
  explicit WatchedPage(datatable::PageSink& page) : page_(page) {}

  bool Counts(int64_t total, int64_t filtered) override {
    delivered = true;
    return page_.Counts(total, filtered);
  }
  bool Row(json::Map&& row) override {
    delivered = true;
    return page_.Row(std::move(row));
  }

  bool delivered = false;

 private:
  datatable::PageSink& page_;
};

}  // namespace usecases
