#pragma once
// The reply of a listing (POST .../list) of any resource or of the activity
// log.
#include <functional>

#include "pkg/datatable/datatable.h"
#include "pkg/result/result.h"
#include "pkg/router/context.h"

namespace handlers {

// Runs the listing (`render` into the sink it is given) and replies 200 with
// its page as data, or with the failure's status and text. A short page is
// held whole and sent with its length, as the page's JSON. A long page
// (datatable::IsLongPage) is written as its rows are read, in the same
// text: a failure before its first byte has left replies as for a short
// page, one after it ends the reply without its closing brackets and the
// connection with it.
void ListingReply(router::Context& c, const datatable::DataTableRequest& request,
                  const std::function<Status(datatable::PageSink&)>& render);

}  // namespace handlers
