#include "internal/handlers/handlers.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "internal/config/config.h"
#include "internal/handlers/allowed_origins.h"
#include "internal/handlers/routes.h"
#include "pkg/response/response.h"
#include "pkg/router/server.h"

namespace handlers {
namespace {

// The server settings: the connection time limits of the "app" block (whole
// seconds) and refusals written in the reply envelope.
router::ServerOptions ServerSettings(const config::ConfigInterface& conf) {
  router::ServerOptions options;
  struct Limit {
    const char* key;
    std::chrono::seconds fallback;
    std::chrono::milliseconds* into;
  };
  for (const Limit& limit : {Limit{"app.header_timeout", std::chrono::seconds(30), &options.header_timeout},
                             Limit{"app.body_timeout", std::chrono::seconds(30), &options.body_timeout},
                             Limit{"app.idle_timeout", std::chrono::seconds(60), &options.idle_timeout}}) {
    auto seconds = config::GetSeconds(conf, limit.key, limit.fallback);
    if (!seconds) {
      std::cerr << "server settings: " << seconds.message() << "\n";
      std::exit(1);
    }
    *limit.into = *seconds;
  }
  // Requests refused before routing carry the reply envelope too.
  options.refusal = [](router::Context& c, int status, std::string_view reason) { response::Error(c, status, reason); };
  return options;
}

// How many background imports run at once when import.max_running_jobs is absent.
constexpr int64_t kDefaultMaxRunningJobs = 4;

// A setting read once at start: a malformed one stops start-up.
template <class T>
T StartupSetting(Result<T> setting) {
  if (!setting) {
    std::cerr << "settings: " << setting.message() << "\n";
    std::exit(1);
  }
  return std::move(setting).value();
}

}  // namespace

void Handlers::Run() {
  const auto conf = Helper->Config();
  const std::string host = config::GetText(*conf, "app.host");
  const std::string port = config::GetText(*conf, "app.port");
  // Declared before the chain, so that its end (which waits for the jobs
  // still running) comes after the chain's.
  importer::JobRunner import_jobs(static_cast<size_t>(
      StartupSetting(config::GetPositive(*conf, "import.max_running_jobs", kDefaultMaxRunningJobs))));
  auto engine = NewRouter(Helper, ChainSettings{std::filesystem::path(".") / ".." / ".." / "docs",
                                                StartupSetting(auth::ReadCookieAttributes(*conf)),
                                                StartupSetting(ReadAllowedOrigins(*conf)), &import_jobs});

  Helper->Log()->Info("Starting Apps");
  if (host.empty() || port.empty()) {
    std::cerr << "listen: unusable address \"" << host << ":" << port << "\": app.host and app.port must be set\n";
    std::exit(1);
  }
  router::Server server(*engine, ServerSettings(*conf));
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
