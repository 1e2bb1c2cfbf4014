#include "internal/handlers/handlers.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "internal/config/config.h"
#include "internal/handlers/cors.h"
#include "internal/handlers/recovery.h"
#include "internal/handlers/request_logger.h"
#include "internal/handlers/router/auth/auth.h"
#include "internal/handlers/routes.h"
#include "internal/middleware/auth.h"
#include "internal/middleware/metrics.h"
#include "internal/usecases/cascade.h"
#include "pkg/response/response.h"
#include "pkg/router/engine.h"
#include "pkg/router/server.h"

namespace handlers {

void Handlers::Run() {
  const auto conf = Helper->Config();
  const std::string host = config::GetText(*conf, "app.host");
  const std::string port = config::GetText(*conf, "app.port");

  auto engine = router::Engine::New();
  engine->Use(RequestLoggerMiddleware(Helper->Log()), RecoveryMiddleware(), CORSMiddleware(),
              middleware::MetricsMiddleware());

  engine->GET("/metrics", middleware::MetricsHandler());
  engine->GET("/ping", [](router::Context& c) { response::JSON(c, 200, json::Value{{"message", "pong"}}); });

  const std::filesystem::path docs = std::filesystem::path(".") / ".." / ".." / "docs";
  if (std::error_code ec; std::filesystem::exists(docs, ec)) engine->Static("/docs", docs);

  auth::NewAuthHandler(Helper, *engine)->Router();

  auto master_data = engine->Group("master-data", middleware::NewAuthMiddleware(Helper)->Check());
  RegisterMasterData(Helper, master_data);

  auto activity_logs = engine->Group("activity-logs", middleware::NewAuthMiddleware(Helper)->Check());
  RegisterActivityLogs(Helper, activity_logs);

  usecases::LoadCascadeRulesAtStartup(*Helper);

  Helper->Log()->Info("Starting Apps");
  if (host.empty() || port.empty()) {
    std::cerr << "listen: unusable address \"" << host << ":" << port << "\": app.host and app.port must be set\n";
    std::exit(1);
  }
  router::Server server(*engine);
  if (auto listening = server.Listen(host, port); !listening) {
    std::cerr << "listen " << host << ":" << port << ": " << listening.message() << "\n";
    std::exit(1);
  }
  server.Run();
}

std::unique_ptr<HandlersInterface> NewHandlers(helpers::HelperPtr helper) {
  return std::make_unique<Handlers>(std::move(helper));
}

}  // namespace handlers
