#include "internal/handlers/handlers.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "internal/config/config.h"
#include "internal/handlers/allowed_origins.h"
#include "internal/handlers/routes.h"
#include "internal/middleware/server_metrics.h"
#include "internal/handlers/readiness.h"
#include "pkg/batchwriter/termination.h"
#include "pkg/response/response.h"
#include "pkg/router/server.h"

namespace handlers {
namespace {

// The server settings: the connection time limits of the "app" block (whole
// seconds), its limits of request bodies (bytes, bytes a second) and
// refusals written in the reply envelope.
router::ServerOptions ServerSettings(const config::ConfigInterface& conf) {
  router::ServerOptions options;
  auto stop = [](const std::string& failure) {
    std::cerr << "server settings: " << failure << "\n";
    std::exit(1);
  };
  struct Limit {
    const char* key;
    std::chrono::seconds fallback;
    std::chrono::milliseconds* into;
  };
  for (const Limit& limit : {Limit{"app.header_timeout", std::chrono::seconds(30), &options.header_timeout},
                             Limit{"app.body_timeout", std::chrono::seconds(30), &options.body_timeout},
                             Limit{"app.idle_timeout", std::chrono::seconds(60), &options.idle_timeout}}) {
    auto seconds = config::GetSeconds(conf, limit.key, limit.fallback);
    if (!seconds) stop(seconds.message());
    *limit.into = *seconds;
  }
  struct Amount {
    const char* key;
    size_t* into;
    const char* unit;
  };
  for (const Amount& amount : {Amount{"app.max_body_bytes_in_flight", &options.max_body_bytes_in_flight, "bytes"},
                               Amount{"app.min_body_rate", &options.min_body_rate, "bytes a second"}}) {
    auto value = config::GetPositiveWhole(conf, amount.key, static_cast<int64_t>(*amount.into), amount.unit);
    if (!value) stop(value.message());
    *amount.into = static_cast<size_t>(*value);
  }
  // Requests refused before routing carry the reply envelope too.
  options.refusal = [](router::Context& c, int status, std::string_view reason) { response::Error(c, status, reason); };
  return options;
}

// How long a shutdown waits for requests and import jobs when app.shutdown_timeout is absent.
constexpr std::chrono::seconds kDefaultShutdownTimeout{15};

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

void Handlers::Run(std::function<void()> close_stores) {
  const auto conf = Helper->Config();
  const std::string host = config::GetText(*conf, "app.host");
  const std::string port = config::GetText(*conf, "app.port");
  const std::chrono::seconds shutdown_timeout =
      StartupSetting(config::GetSeconds(*conf, "app.shutdown_timeout", kDefaultShutdownTimeout));
  // Declared before the chain, so that its end (which waits for the jobs
  // still running) comes after the chain's.
  importer::JobRunner import_jobs(static_cast<size_t>(
      StartupSetting(config::GetPositiveWhole(*conf, "import.max_running_jobs", kDefaultMaxRunningJobs, "jobs"))));
  Readiness readiness(Helper);
  auto engine = NewRouter(Helper, ChainSettings{std::filesystem::path(".") / ".." / ".." / "docs",
                                                StartupSetting(auth::ReadCookieAttributes(*conf)),
                                                StartupSetting(ReadAllowedOrigins(*conf)), &import_jobs, &readiness});

  // A listen failure is the last line logged: "Starting Apps" only follows a
  // listener that is up.
  if (host.empty() || port.empty()) {
    const std::string message = "listen: unusable address \"" + host + ":" + port +
                                "\": app.host and app.port must be set";
    std::cerr << message << "\n";
    Helper->Log()->Fatal(message);
  }
  router::Server server(*engine, ServerSettings(*conf));
  const auto server_metrics = middleware::WatchServer(server);
  if (auto listening = server.Listen(host, port); !listening) {
    const std::string message = "listen " + host + ":" + port + ": " + listening.message();
    std::cerr << message << "\n";
    Helper->Log()->Fatal(message);
  }
  // The first SIGTERM or SIGINT starts the shutdown; the signal thread
  // returns at once, so that a second signal can still end the process.
  std::atomic<int> ending_signal = 0;
  std::atomic<std::chrono::steady_clock::time_point> deadline;
  batchwriter::OnTermination([&](int signal) {
    deadline = std::chrono::steady_clock::now() + shutdown_timeout;
    ending_signal = signal;
    Helper->Log()->Info("Shutting down");
    readiness.ShuttingDown();
    import_jobs.StopAll();
    server.Shutdown(deadline);
  });
  Helper->Log()->Info("Starting Apps");
  server.Run();

  // Nothing is destroyed from here on: a request or a job still running
  // past the deadline keeps what it uses until the process ends.
  if (!import_jobs.WaitAll(deadline)) Helper->Log()->Warn("Import jobs still running at the shutdown time limit");
  close_stores();
  Helper->Log()->Info("Stopped");
  batchwriter::EndBySignal(ending_signal);
}

std::unique_ptr<HandlersInterface> NewHandlers(helpers::HelperPtr helper) {
  return std::make_unique<Handlers>(std::move(helper));
}

}  // namespace handlers
