#include "internal/handlers/router/listing.h"

#include <cstdint>
#include <string>
#include <utility>

#include "internal/handlers/router/error_status.h"
#include "pkg/response/response.h"

namespace handlers {
namespace {

// A page written into a streamed reply as its counts and rows come, in the
// text that DataTableResponse::AppendJSON gives for the whole page.
class StreamedPage : public datatable::PageSink {
 public:
  explicit StreamedPage(response::StreamWriter& out) : out_(out) {}

  bool Counts(int64_t total, int64_t filtered) override {
    std::string head;
    datatable::AppendPageHead(head, datatable::kDraw, total, filtered);
    return out_.Text(head);
  }
  bool Row(json::Map&& row) override {
    if (rows_++ > 0 && !out_.Text(datatable::kRowSeparator)) return false;
    return out_.Encoded(row);
  }
  // After the last row.
  void End() { out_.Text(datatable::kPageTail); }

 private:
  response::StreamWriter& out_;
  size_t rows_ = 0;
};

}  // namespace

void ListingReply(router::Context& c, const datatable::DataTableRequest& request,
                  const std::function<Status(datatable::PageSink&)>& render) {
  if (!datatable::IsLongPage(request)) {
    datatable::DataTableResponse page;
    if (Status listed = render(page); !listed) {
      return response::Error(c, StatusOf(listed.error(), Call::kRead), listed.message());
    }
    return response::SuccessWith(c, [&page](std::string& out) { return page.AppendJSON(out); });
  }
  response::SuccessStream(c, [&render](response::StreamWriter& out) -> Status {
    StreamedPage page(out);
    Status listed = render(page);
    if (listed) page.End();
    return listed;
  });
}

}  // namespace handlers
