#include "internal/handlers/routes.h"

#include "internal/handlers/router/activity_log/activity_log.h"
#include "internal/handlers/router/province/province.h"

namespace handlers {

void RegisterMasterData(const helpers::HelperPtr& helper, const router::RouterGroup& master_data) {
  NewProvinceHandler(helper, master_data)->Router();
}

void RegisterActivityLogs(const helpers::HelperPtr& helper, const router::RouterGroup& activity_logs) {
  NewActivityLogHandler(helper, activity_logs)->Router();
}

}  // namespace handlers
