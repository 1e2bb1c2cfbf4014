#pragma once
// Registration of the resource handlers below their guarded groups.
#include "pkg/helpers/helpers.h"
#include "pkg/router/engine.h"

namespace handlers {

// The resources of /master-data, in registration order.
void RegisterMasterData(const helpers::HelperPtr& helper, const router::RouterGroup& master_data);

// The tariffs, directly on their group /basic-pricings.
void RegisterBasicPricings(const helpers::HelperPtr& helper, const router::RouterGroup& basic_pricings);

// The activity log, directly on its group /activity-logs.
void RegisterActivityLogs(const helpers::HelperPtr& helper, const router::RouterGroup& activity_logs);

}  // namespace handlers
