/*
 * Assembles the HTTP engine: first the middleware chain, then the routes. Probes, metrics, docs
 * and auth are registered on the engine itself, while master data, pricings and activity logs each
 * get a group with an authentication guard. Resource handlers are created here, register
 * themselves through Router() and live on in their route closures.
 */
#include "internal/handlers/routes.h"

#include <cstdio>
#include <utility>

#include "internal/handlers/cors.h"
#include "internal/handlers/recovery.h"
#include "internal/handlers/request_logger.h"
#include "internal/handlers/router/activity_log/activity_log.h"
#include "internal/handlers/router/auth/auth.h"
#include "internal/handlers/router/basic_pricing/basic_pricing.h"
#include "internal/handlers/router/city/city.h"
#include "internal/handlers/router/cost_component/cost_component.h"
#include "internal/handlers/router/district/district.h"
#include "internal/handlers/router/merchant/merchant.h"
#include "internal/handlers/router/moda/moda.h"
#include "internal/handlers/router/package_type/package_type.h"
#include "internal/handlers/router/postal_code/postal_code.h"
#include "internal/handlers/router/province/province.h"
#include "internal/handlers/router/subdistrict/subdistrict.h"
#include "internal/middleware/auth.h"
#include "internal/middleware/metrics.h"
#include "pkg/response/response.h"
#include "pkg/router/defaults.h"

namespace handlers {

std::unique_ptr<router::Engine> NewRouter(const helpers::HelperPtr& helper, ChainSettings settings) {
  auto engine = std::make_unique<router::Engine>();
  // Order matters: the chain runs from the outermost entry to the innermost. An exception in a
  // handler reaches RecoveryMiddleware first, and router::Recovery covers the middleware between
  // the two as well. A null helper gives the request logger a null log.
  engine->Use(router::ConsoleLogger(stdout),       // the console access line, once the chain has run
              router::Recovery(stderr),            // an exception below: an empty 500
              RequestLoggerMiddleware(helper ? helper->Log() : nullptr),  // the "APP" access line
              RecoveryMiddleware(),                // the service's failure guard, logged
              CORSMiddleware(std::move(settings.allowed_origins)),
              middleware::MetricsMiddleware());  // counted under the matched route's pattern
  // allowed_origins may be empty by now because it was moved from above. RegisterRoutes reads only
  // docs, cookie, readiness and import_jobs, so keep it from relying on the origins.
  RegisterRoutes(*engine, helper, settings);
  return engine;
}

void RegisterRoutes(router::Engine& engine, const helpers::HelperPtr& helper, const ChainSettings& settings) {
  const std::filesystem::path& docs = settings.docs;
  const auth::CookieAttributes& cookie = settings.cookie;
  engine.GET("/metrics", middleware::MetricsHandler());
  engine.NonBlocking().GET("/ping", [](router::Context& c) { response::JSON(c, 200, json::Value{{"message", "pong"}}); });
  // readiness is copied into the closure because settings refers to NewRouter's parameter, which
  // is gone once the router is returned. It is dereferenced unchecked, so it must be set before
  // the first request.
  engine.GET("/ready", [readiness = settings.readiness](router::Context& c) { readiness->Handle(c); });

  // The error_code overload makes a failed lookup count as absent instead of throwing at startup.
  // The check runs once, so a docs directory created later is not served until a router is built
  // again.
  if (std::error_code ec; std::filesystem::exists(docs, ec)) engine.Static("/docs", docs);

  auth::NewAuthHandler(helper, engine, cookie)->Router();

  // The guard is put on the group before anything is registered below it, so the handlers receive
  // a group that already carries it.
  auto master_data = engine.Group("master-data").WithGuard(middleware::NewAuthMiddleware(helper)->Check());
  RegisterMasterData(helper, master_data, settings.import_jobs);

  auto basic_pricings = engine.Group("basic-pricings").WithGuard(middleware::NewAuthMiddleware(helper)->Check());
  RegisterBasicPricings(helper, basic_pricings);

  auto activity_logs = engine.Group("activity-logs").WithGuard(middleware::NewAuthMiddleware(helper)->Check());
  RegisterActivityLogs(helper, activity_logs);
}

void RegisterMasterData(const helpers::HelperPtr& helper, const router::RouterGroup& master_data,
                        importer::JobRunner* import_jobs) {
  // The returned pointer is a temporary. Router() binds each route to a shared_ptr of the handler,
  // which keeps it alive after this statement. The job runner is passed as a raw pointer and must
  // outlive those routes.
  NewProvinceHandler(helper, master_data, import_jobs)->Router();
  NewCityHandler(helper, master_data, import_jobs)->Router();
  NewDistrictHandler(helper, master_data, import_jobs)->Router();
  NewSubdistrictHandler(helper, master_data, import_jobs)->Router();
  NewPostalCodeHandler(helper, master_data, import_jobs)->Router();
  NewCostComponentHandler(helper, master_data)->Router();
  NewPackageTypeHandler(helper, master_data)->Router();
  NewModaHandler(helper, master_data)->Router();
  RegisterMerchantNames(helper, master_data);
}

void RegisterBasicPricings(const helpers::HelperPtr& helper, const router::RouterGroup& basic_pricings) {
  NewBasicPricingHandler(helper, basic_pricings)->Router();
}

void RegisterActivityLogs(const helpers::HelperPtr& helper, const router::RouterGroup& activity_logs) {
  NewActivityLogHandler(helper, activity_logs)->Router();
}

}  // namespace handlers
