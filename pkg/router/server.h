#pragma once
// The HTTP/1.1 server in front of an Engine. I/O threads (one per core by
// default) own the connections, parse requests and write replies; each parsed
// request runs its handler chain on a worker of a pool that grows whenever
// every worker is busy, so a slow handler never holds up other requests.
// Connections are kept alive; the server sets no time-outs.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "pkg/result/result.h"
#include "pkg/router/engine.h"

namespace router {

struct ServerOptions {
  size_t io_threads = 0;                      // 0: one per core
  size_t body_limit = 64 * 1024 * 1024;       // bytes of one request body
  size_t header_limit = 1024 * 1024;          // bytes of one request head
  size_t worker_floor = 4;                    // idle workers kept
  std::chrono::milliseconds worker_idle_time = std::chrono::seconds(30);
};

class Server {
 public:
  explicit Server(const Engine& engine, ServerOptions options = {});
  ~Server();

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens; an empty host listens on every interface, port "0" on
  // a free port. Fails with "listen tcp host:port: reason".
  Status Listen(std::string_view host, std::string_view port);
  // The bound port (after a successful Listen).
  uint16_t Port() const;
  // Serves on the I/O threads, this one included, until Stop.
  void Run();
  // Makes Run return; may be called from any thread.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Listen, then Run: returns only when listening fails.
Status Serve(const Engine& engine, std::string_view host, std::string_view port);

}  // namespace router
