#pragma once
// The HTTP side of the service at start: its settings, the request chain
// (composed by NewRouter) and the listener.
#include <memory>

#include "pkg/helpers/helpers.h"

namespace handlers {

class HandlersInterface {
 public:
  virtual ~HandlersInterface() = default;
  // Never returns while the listener is up; ends the process when listening fails.
  virtual void Run() = 0;
};

class Handlers : public HandlersInterface {
 public:
  explicit Handlers(helpers::HelperPtr helper) : Helper(std::move(helper)) {}
  void Run() override;

 private:
  helpers::HelperPtr Helper;
};

std::unique_ptr<HandlersInterface> NewHandlers(helpers::HelperPtr helper);

}  // namespace handlers
