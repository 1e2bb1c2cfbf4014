#pragma once
// The HTTP side of the service at start: its settings, the request chain
// (composed by NewRouter) and the listener.
#include <functional>
#include <memory>

#include "pkg/helpers/helpers.h"

namespace handlers {

class HandlersInterface {
 public:
  virtual ~HandlersInterface() = default;
  // Serves until SIGTERM or SIGINT, then shuts down in order and ends the
  // process as the signal would: /ready turns 503, the listener closes, the
  // requests under way are answered and the import jobs stopped (both within
  // app.shutdown_timeout), `close_stores` runs, and the log says "Stopped".
  // Ends the process with status 1 when listening fails.
  [[noreturn]] virtual void Run(std::function<void()> close_stores) = 0;
};

class Handlers : public HandlersInterface {
 public:
  explicit Handlers(helpers::HelperPtr helper) : Helper(std::move(helper)) {}
  [[noreturn]] void Run(std::function<void()> close_stores) override;

 private:
  helpers::HelperPtr Helper;
};

std::unique_ptr<HandlersInterface> NewHandlers(helpers::HelperPtr helper);

}  // namespace handlers
