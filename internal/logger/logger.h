#pragma once
// The named loggers of the service: "APP" for the application and "DB" for
// the database, built once from the configuration.
#include <map>
#include <memory>
#include <string>

#include "internal/config/config.h"
#include "internal/logger/log.h"

namespace logger {

inline constexpr const char* kAppLogger = "APP";
inline constexpr const char* kDatabaseLogger = "DB";

class LoggerInterface {
 public:
  virtual ~LoggerInterface() = default;
  // Builds "DB" from `database.logger` and "APP" from `logger`; "DB" falls
  // back to the "APP" logger when it has no settings of its own.
  virtual void Init() = 0;
  // The logger registered under `name`, or nullptr.
  virtual LogPtr Get(const std::string& name) const = 0;
};

class Logger : public LoggerInterface {
 public:
  explicit Logger(std::shared_ptr<config::ConfigInterface> config);
  void Init() override;
  LogPtr Get(const std::string& name) const override;

 private:
  std::shared_ptr<config::ConfigInterface> config_;
  std::map<std::string, LogPtr> loggers_;
};

std::shared_ptr<Logger> NewLogger(std::shared_ptr<config::ConfigInterface> config);

// One structured logger writing JSON lines to a size-rotated file
// (`max_size` MiB, 0 meaning 100; `max_backup` files kept, 0 keeping all;
// `max_age` days, 0 keeping any age; gzip when `compress`) and console lines
// to standard output.
LogPtr NewLog(const std::string& filename, int max_size, int max_backup, int max_age, bool compress);

}  // namespace logger
