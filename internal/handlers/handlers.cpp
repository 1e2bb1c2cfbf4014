#include "internal/handlers/handlers.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "internal/config/config.h"
#include "internal/handlers/cors.h"
#include "internal/handlers/recovery.h"
#include "internal/handlers/request_logger.h"
#include "internal/handlers/routes.h"
#include "internal/middleware/metrics.h"
#include "internal/usecases/cascade.h"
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

  RegisterRoutes(*engine, Helper, std::filesystem::path(".") / ".." / ".." / "docs");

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
