#pragma once
// GET /ready, for a load balancer: whether this instance can serve. 200 in
// the reply envelope when the PostgreSQL pools "master" and "slave" answer a
// trivial query and the Redis clients "master" and "slave" answer PING, each
// within kReadyCheckLimit; otherwise 503 naming each that does not, as in
// "not ready: database slave unreachable" (never a host or a port). From the
// moment the process starts to shut down, 503 "shutting down", so that the
// instance is taken out before it stops serving.
#include <array>
#include <atomic>
#include <chrono>
#include <string>

#include "internal/handlers/timed_check.h"
#include "pkg/helpers/helpers.h"
#include "pkg/router/context.h"

namespace handlers {

// How long /ready waits for each store (the four are asked at once).
inline constexpr std::chrono::milliseconds kReadyCheckLimit{2000};

inline constexpr std::string_view kShuttingDown = "shutting down";

class Readiness {
 public:
  explicit Readiness(helpers::HelperPtr helper);

  // From now on /ready answers 503 "shutting down"; any thread.
  void ShuttingDown() { shutting_down_ = true; }
  void Handle(router::Context& c);

 private:
  struct Store {
    std::string name;  // "database master", ...
    TimedCheck check;
  };

  std::atomic<bool> shutting_down_ = false;
  std::array<Store, 4> stores_;
};

}  // namespace handlers
