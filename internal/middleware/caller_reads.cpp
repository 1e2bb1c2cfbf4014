/*
 * Wraps the handlers that follow it: a CallerHelper built from the login key and position found in
 * the context is published before Next, and settled once Next returns.
 */
#include "internal/middleware/caller_reads.h"

#include <memory>
#include <utility>

#include "pkg/helpers/caller_helper.h"

namespace middleware {

router::HandlerFunc CallerReads(helpers::HelperPtr helper) {
  return [helper = std::move(helper)](router::Context& c) {
    auto view = std::make_shared<helpers::CallerHelper>(helper, c.GetString("auth_key"),
                                                        database::ParseWalPositionText(c.GetString("auth_wrote")));
    c.Set("helper", helpers::HelperPtr(view));
    c.Next();
    // A failed settle is only logged; the reply stays as the handlers made it.
    if (Status settled = view->Settle(); !settled) {
      helper->Log()->Error("failed to keep the caller's write position", {logger::ErrorText("error", settled.message())});
    }
  };
}

}  // namespace middleware
