#pragma once
// The activity log under /activity-logs: browsing the recorded changes, and
// their revert by the super-administrator.
#include <memory>

#include "pkg/helpers/helpers.h"
#include "pkg/router/context.h"
#include "pkg/router/engine.h"

namespace handlers {

// Made through NewActivityLogHandler: the registered routes keep the handler alive.
class ActivityLogHandler : public std::enable_shared_from_this<ActivityLogHandler> {
 public:
  ActivityLogHandler(helpers::HelperPtr helper, router::RouterGroup group)
      : Helper(std::move(helper)), Group(std::move(group)) {}

  // Registers GET /, POST /list, GET /:id and POST /:id/revert on the group itself.
  void Router();
  // The entries matching the query's filters, newest first (the count is not sent).
  void GetAll(router::Context& c);
  void GetList(router::Context& c);
  // 404 "activity log not found" for any failure.
  void GetByID(router::Context& c);
  // 403 unless the caller is the super-administrator; 500 with the failure's text.
  void Revert(router::Context& c);

  helpers::HelperPtr Helper;
  router::RouterGroup Group;
};

std::shared_ptr<ActivityLogHandler> NewActivityLogHandler(helpers::HelperPtr helper, const router::RouterGroup& g);

}  // namespace handlers
