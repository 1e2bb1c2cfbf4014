// The process entry: configuration, loggers, stores and the helper service, in
// this order, then the HTTP composition.
#include <csignal>

#include "internal/config/config.h"
#include "internal/config/console_log.h"
#include "internal/database/database.h"
#include "internal/database/redis.h"
#include "internal/handlers/handlers.h"
#include "internal/logger/logger.h"
#include "internal/middleware/config_metrics.h"
#include "pkg/batchwriter/termination.h"
#include "pkg/helpers/helpers.h"
#include "pkg/router/open_file_limit.h"

int main() {
  // A peer that closes its socket must fail the write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Log lines still buffered are written before SIGTERM or SIGINT ends it;
  // once it serves, the first of them shuts it down in order (Handlers::Run).
  batchwriter::FlushOnTermination();
  // One descriptor per connection: as many as the system allows.
  if (auto raised = router::RaiseOpenFileLimit(); !raised) config::ConsoleLog("Open File Limit: " + raised.message());

  auto conf = config::NewConfig();
  conf->Load();
  const auto config_metrics = middleware::WatchConfigReloads(conf);

  auto logs = logger::NewLogger(conf);
  logs->Init();
  auto db_logger = logs->Get(logger::kDatabaseLogger);
  auto app_logger = logs->Get(logger::kAppLogger);
  if (app_logger == nullptr) {
    config::ConsoleLog(
        "No Application Logger: the configuration needs a \"logger\" object with a text \"filename\"");
    return 1;
  }

  auto database = database::NewDatabase(conf, db_logger, app_logger);
  database->Connect();
  database->RegisterCallback();

  auto redis = database::NewRedis(conf, db_logger);
  redis->Connect();
  redis->RegisterCallback();

  auto helper = helpers::NewHelper(conf, database, app_logger, redis);
  handlers::NewHandlers(helper)->Run([&database, &redis] {
    database->Close();
    redis->Close();
  });
}
