/*
 * Builds the two named loggers from configuration and hands them out by name. Init turns each
 * usable settings block into a TeeLogger over a rotating file and the shared console, and Get only
 * looks in the map, so before Init it gives nullptr for any name.
 */
#include "internal/logger/logger.h"

#include "internal/config/console_log.h"
#include "internal/logger/log_settings.h"
#include "internal/logger/tee_logger.h"

namespace logger {
namespace {

LogPtr FromSettings(const std::optional<config::Value>& value) {
  // A missing block and an unusable one both end as an empty optional, and so as a null logger.
  auto settings = value ? ReadLogFileSettings(*value) : std::nullopt;
  if (!settings) return nullptr;
  return NewLog(settings->filename, settings->max_size, settings->max_backups, settings->max_age, settings->compress);
}

}  // namespace

Logger::Logger(std::shared_ptr<config::ConfigInterface> config) : config_(std::move(config)) {}

void Logger::Init() {
  config::ConsoleLog("initial database logger");
  loggers_[kDatabaseLogger] = nullptr;
  // The early return below does not touch this entry, so clearing it here keeps a repeated Init
  // from leaving an old logger behind.
  loggers_[kAppLogger] = nullptr;

  loggers_[kDatabaseLogger] = FromSettings(config_->Get("database.logger"));
  LogPtr app = FromSettings(config_->Get("logger"));
  if (!app) return;
  loggers_[kAppLogger] = app;
  // Shares the same object, so lines of both names go through one rotating writer instead of two
  // on the same file. There is no fallback the other way.
  if (!loggers_[kDatabaseLogger]) loggers_[kDatabaseLogger] = app;
}

LogPtr Logger::Get(const std::string& name) const {
  auto found = loggers_.find(name);
  return found == loggers_.end() ? nullptr : found->second;
}

std::shared_ptr<Logger> NewLogger(std::shared_ptr<config::ConfigInterface> config) {
  return std::make_shared<Logger>(std::move(config));
}

LogPtr NewLog(const std::string& filename, int max_size, int max_backup, int max_age, bool compress) {
  rotatelog::Options options;
  options.filename = filename;
  options.max_size_mb = max_size;
  options.max_backups = max_backup;
  options.max_age_days = max_age;
  options.compress = compress;
  auto file = std::make_shared<RotatingFileSink>(std::move(options));
  // The first two filters split the levels between Info and Warn without overlap, so a line
  // reaches the shared file sink once; the third output sends it to the console too.
  return std::make_shared<TeeLogger>(std::vector<Output>{
      {DebugAndInfo, Encoding::Json, file},
      {WarnAndAbove, Encoding::Json, file},
      {EveryLevel, Encoding::Console, StandardOutput()},
  });
}

}  // namespace logger
