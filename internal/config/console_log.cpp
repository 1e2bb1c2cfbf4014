/*
 * Writes a line stamped with local time straight to standard error, ending it with exactly one
 * added newline if it has none.
 */
#include "internal/config/console_log.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

namespace config {

void ConsoleLog(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);

  std::string line(stamp, n);
  line += text;
  if (line.back() != '\n') line += '\n';
  size_t written = 0;
  // A write may take only part of the line or be interrupted; other failures drop the rest
  // silently.
  while (written < line.size()) {
    ssize_t r = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    written += static_cast<size_t>(r);
  }
}

}  // namespace config
