#pragma once
// The step after the guard of the protected routes: the handlers find the
// caller's view of the helper (helpers::CallerHelper) under "helper", and
// once they are done, before the reply leaves, what they wrote is settled
// (its position kept beside the caller's login), so that the caller's next
// request, on any instance, reads data that holds it.
#include "pkg/helpers/helpers.h"
#include "pkg/router/context.h"

namespace middleware {

router::HandlerFunc CallerReads(helpers::HelperPtr helper);

}  // namespace middleware
