#pragma once
// The composition of the service's request chain, in the one place where a
// request's path through it can be read in order: the handlers every request
// passes, then the fixed routes, the documentation folder, login and logout,
// and the resource handlers below their guarded groups.
#include <filesystem>
#include <string>
#include <vector>

#include "internal/handlers/readiness.h"
#include "internal/handlers/router/auth/cookie_attributes.h"
#include "pkg/helpers/helpers.h"
#include "pkg/importer/job_runner.h"
#include "pkg/router/engine.h"

namespace handlers {

// What the chain takes from the settings, read once at start.
struct ChainSettings {
  // Served under /docs only when the folder exists at start.
  std::filesystem::path docs;
  // The token cookie's attributes at login and logout.
  auth::CookieAttributes cookie;
  // The origins that share replies with the token cookie (none: the wildcard).
  std::vector<std::string> allowed_origins;
  // Where the background imports run; it outlives the chain (none: an
  // import that needs a job is refused).
  importer::JobRunner* import_jobs = nullptr;
  // Answers /ready; it outlives the chain (none only in a chain composed
  // for its route table, which serves nothing).
  Readiness* readiness = nullptr;
};

// The engine with every handler a request passes, in the order it passes
// them. Handlers keep `helper` for their requests; composing the chain
// itself does not call it (a null helper gives the route table alone).
std::unique_ptr<router::Engine> NewRouter(const helpers::HelperPtr& helper, ChainSettings settings);

// Every route on `engine`, each group with its guard.
void RegisterRoutes(router::Engine& engine, const helpers::HelperPtr& helper, const ChainSettings& settings);

// The resources of /master-data, in registration order.
void RegisterMasterData(const helpers::HelperPtr& helper, const router::RouterGroup& master_data,
                        importer::JobRunner* import_jobs);

// The tariffs, directly on their group /basic-pricings.
void RegisterBasicPricings(const helpers::HelperPtr& helper, const router::RouterGroup& basic_pricings);

// The activity log, directly on its group /activity-logs.
void RegisterActivityLogs(const helpers::HelperPtr& helper, const router::RouterGroup& activity_logs);

}  // namespace handlers
