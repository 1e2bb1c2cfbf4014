#pragma once
// Where a Redis client connects and how long it waits.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "pkg/redis/sentinel.h"

namespace redis {

struct Options {
  std::string host = "127.0.0.1";
  int port = 6379;
  // Sent with AUTH on every new connection when not empty.
  std::string password;
  // Selected on every new connection when not 0 (a connection starts in 0).
  int database = 0;
  // A dead or silent server makes a call fail after these, never hang.
  std::chrono::milliseconds connect_timeout{3000};
  std::chrono::milliseconds command_timeout{3000};
  // Idle connections kept for reuse; more are opened on demand and closed
  // again when they come back to a full pool.
  std::size_t max_idle_connections = 256;

  // The server as the Sentinels name it. When set, `host` and `port` are
  // found by asking them before the first connection and again after the
  // server failed or refused a write as a replica; a server found is
  // accepted only when ROLE confirms what it was found as.
  struct Discovery {
    SentinelOptions sentinel;
    Role role = Role::kMaster;
  };
  std::optional<Discovery> discovery;

  // Receives the full text of each failure to reach the server or of a
  // server that cannot serve now (it names the server); the caller is told
  // kRedisUnavailable.
  std::function<void(const std::string&)> on_unavailable;
};

// Both name one server (and the same database on it).
inline bool SameServer(const Options& a, const Options& b) {
  return a.host == b.host && a.port == b.port && a.database == b.database;
}

}  // namespace redis
