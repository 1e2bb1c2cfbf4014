#pragma once
// The settings of one log file as the configuration gives them.
#include <optional>
#include <string>

#include "internal/config/config.h"

namespace logger {

struct LogFileSettings {
  std::string filename;
  int max_size = 10;     // MiB
  int max_backups = 5;
  int max_age = 30;      // days
  bool compress = true;
};

// The settings in `object`, or nothing unless it is an object with a text
// "filename". The filename is made absolute against the working directory;
// "maxsize", "max_backups" and "max_age" are read in their text form as whole
// numbers and "compress" only as a JSON boolean, each keeping its default
// otherwise. Member names match without regard to case.
std::optional<LogFileSettings> ReadLogFileSettings(const config::Value& object);

}  // namespace logger
