/*
 * Wraps the rest of the chain in a steady-clock timer and logs the outcome once control returns,
 * with the level picked from the recorded errors first and the status second.
 */
#include "internal/handlers/request_logger.h"

#include <chrono>

namespace handlers {

router::HandlerFunc RequestLoggerMiddleware(logger::LogPtr log) {
  return [log = std::move(log)](router::Context& c) {
    auto start = std::chrono::steady_clock::now();
    // Copied before the chain runs, so the entry keeps the path and query as they arrived even if
    // a handler changes them.
    std::string path = c.Path();
    std::string query = c.RawQuery();

    c.Next();

    auto latency = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    int status = c.StatusCode();
    logger::Fields fields{
        logger::Int("status", status),
        logger::String("method", std::string(c.Method())),
        logger::String("path", std::move(path)),
        logger::String("query", std::move(query)),
        logger::String("ip", c.ClientIP()),
        logger::Duration("latency", latency),
        logger::String("user-agent", c.Header("User-Agent")),
    };

    // Recorded errors win over the status: a 400 with one recorded binding error gives one error
    // line and no "Client Error" warning.
    if (!c.Errors().empty()) {
      for (const std::string& failure : c.Errors()) log->Error(failure, fields);
    } else if (status >= 500) {
      log->Error("Server Error", fields);
    } else if (status < 400) {
      log->Info("Request Success", fields);
    } else {
      log->Warn("Client Error", fields);
    }
  };
}

}  // namespace handlers
