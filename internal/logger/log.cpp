/*
 * Sends the message through the virtual Write, then leaves by std::exit, which still runs atexit
 * handlers.
 */
#include "internal/logger/log.h"

#include <cstdlib>

namespace logger {

void StructuredLogger::Fatal(std::string_view msg, const Fields& f, const Location& w) {
  Write(Level::Fatal, msg, f, w);
  std::exit(1);
}

}  // namespace logger
