#pragma once
// Registration of every route of the service: the fixed routes, the
// documentation folder, login and logout, and the resource handlers below
// their guarded groups.
#include <filesystem>

#include "internal/handlers/router/auth/cookie_attributes.h"
#include "pkg/helpers/helpers.h"
#include "pkg/router/engine.h"

namespace handlers {

// Registers every route on `engine`. The folder `docs` is served under /docs
// only when it exists at this moment. Handlers keep `helper` for their
// requests; registration itself does not call it. Login and logout give the
// token cookie the attributes `cookie`.
void RegisterRoutes(router::Engine& engine, const helpers::HelperPtr& helper, const std::filesystem::path& docs,
                    const auth::CookieAttributes& cookie);

// The resources of /master-data, in registration order.
void RegisterMasterData(const helpers::HelperPtr& helper, const router::RouterGroup& master_data);

// The tariffs, directly on their group /basic-pricings.
void RegisterBasicPricings(const helpers::HelperPtr& helper, const router::RouterGroup& basic_pricings);

// The activity log, directly on its group /activity-logs.
void RegisterActivityLogs(const helpers::HelperPtr& helper, const router::RouterGroup& activity_logs);

}  // namespace handlers
