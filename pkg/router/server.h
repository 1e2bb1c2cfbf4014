#pragma once
// The HTTP/1.1 server in front of an Engine. I/O threads (one per core by
// default) own the connections, parse requests and write replies; each parsed
// request runs its handler chain on a worker of a pool that grows whenever
// every worker is busy, up to its limit, so a slow handler never holds up
// other requests. Connections are kept alive within the time limits below.
//
// Nothing a client sends ends the process: a head larger than the limit gets
// 431, a body larger than its route's limit (Engine::BodyLimit) 413, an
// HTTP/1.1 request without exactly one Host header 400, a request that finds
// every worker busy and the queue full 503, and so does a body that would
// take the bytes of bodies held at once past their limit; each of these
// replies closes the connection. A body must arrive without stalling and
// within a deadline that grows with its size (BodyTimeAllowed). On a guarded
// route (RouterGroup::WithGuard) the guard runs on a worker once the head is
// in, before the body is read: a refused request is answered and its
// connection closed without its body being read. An exception on an I/O
// thread is written to standard error and ends only the connection it came
// from.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "pkg/result/result.h"
#include "pkg/router/engine.h"
#include "pkg/router/worker_pool.h"

namespace router {

// Writes the reply to a request that the server refuses before any handler
// runs; `reason` is a short English text such as "request body too large".
using RefusalWriter = std::function<void(Context& c, int status, std::string_view reason)>;

// The default refusal: the status with the reason as plain text.
void WritePlainRefusal(Context& c, int status, std::string_view reason);

struct ServerOptions {
  size_t io_threads = 0;  // 0: one per core
  // Bytes of one request head. It stays below 64 KiB, the most that the
  // parser holds in one header field.
  size_t header_limit = 32 * 1024;
  // Longest wait for the whole head of a request once it has begun (for a new
  // connection: once it is open).
  std::chrono::milliseconds header_timeout = std::chrono::seconds(30);
  // Longest stall of a request body, or of a reply the client does not take.
  std::chrono::milliseconds body_timeout = std::chrono::seconds(30);
  // The least average rate (positive) of a request body in bytes a second, counted after
  // its first body_timeout: a body of n bytes (the announced length, or what
  // has come of a chunked one) must arrive within body_timeout + n / rate.
  size_t min_body_rate = 16 * 1024;
  // Bytes of request bodies held at once across all connections.
  size_t max_body_bytes_in_flight = 256 * 1024 * 1024;
  // Longest wait for the next request on a kept-alive connection.
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(60);
  WorkerPool::Limits workers;
  RefusalWriter refusal = WritePlainRefusal;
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
  // Shuts down in order; may be called from any thread. The listener closes
  // at once, so new connections are refused; the requests under way go on
  // and their replies close their connections, and a connection that waits
  // for a request is closed (after ConnectionWatch::kDrainGrace, within
  // which a request that comes is still served). Run returns once no
  // connection is left, or at `deadline`, when the connections left are
  // shut down (a handler still running is not waited for).
  void Shutdown(std::chrono::steady_clock::time_point deadline);

  // What the server is doing, for the metrics exposition; may be called from
  // any thread while the server exists.
  struct Stats {
    size_t connections = 0;  // client connections open
    WorkerPool::Stats workers;
  };
  Stats Snapshot() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Listen, then Run: returns only when listening fails.
Status Serve(const Engine& engine, std::string_view host, std::string_view port);

}  // namespace router
