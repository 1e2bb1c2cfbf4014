#include "pkg/router/server.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "pkg/router/connection_watch.h"
#include "pkg/router/session.h"

namespace router {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

// How often the deadlines are checked: often enough that a connection
// outlives its deadline by a fraction of the shortest limit, at most a second.
std::chrono::milliseconds SweepInterval(const ServerOptions& o) {
  auto shortest = std::min({o.header_timeout, o.body_timeout, o.idle_timeout});
  return std::clamp(shortest / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
}

// Runs one I/O context until it is stopped. An exception that escapes a
// handler has already unwound that handler and with it the last hold on its
// connection, which is thereby closed; the thread goes on serving the others.
void RunContext(net::io_context& io) {
  while (true) {
    std::string failure;
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown exception";
    }
    std::string line = "[Server] connection dropped after a failure on an I/O thread: " + failure + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

}  // namespace

// One I/O context per I/O thread, each run by that thread alone, so a
// connection's handlers never need a lock or a strand, with the watch over
// the deadlines of its connections. Destroyed in order of creation: the first
// context accepts, and its pending accept may hold a socket of any other
// context. A watch outlives its context, whose connections leave it as the
// context goes, but its timer does not.
class IoContexts {
 public:
  IoContexts(size_t count, std::chrono::milliseconds sweep_interval) {
    for (size_t i = 0; i < count; ++i) {
      contexts_.push_back(std::make_unique<net::io_context>(1));
      guards_.push_back(net::make_work_guard(*contexts_.back()));
      watches_.push_back(std::make_unique<ConnectionWatch>(*contexts_.back(), sweep_interval));
      watches_.back()->StartSweeping();
    }
  }
  ~IoContexts() {
    guards_.clear();
    for (size_t i = 0; i < contexts_.size(); ++i) {
      watches_[i]->StopSweeping();
      contexts_[i].reset();
    }
  }
  IoContexts(const IoContexts&) = delete;
  IoContexts& operator=(const IoContexts&) = delete;

  size_t size() const { return contexts_.size(); }
  net::io_context& operator[](size_t i) { return *contexts_[i]; }
  ConnectionWatch& Watch(size_t i) { return *watches_[i]; }
  void Stop() {
    for (auto& context : contexts_) context->stop();
  }

 private:
  std::vector<std::unique_ptr<net::io_context>> contexts_;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards_;
  std::vector<std::unique_ptr<ConnectionWatch>> watches_;
};

struct Server::Impl {
  Impl(const Engine& e, ServerOptions o)
      : engine(e),
        options(o),
        bodies(o.max_body_bytes_in_flight),
        io(o.io_threads > 0 ? o.io_threads : std::max(1u, std::thread::hardware_concurrency()), SweepInterval(o)),
        acceptor(io[0]),
        retry_timer(io[0]),
        drain_timer(io[0]),
        workers(o.workers) {}

  // Accepts on the first context and spreads the connections over all of
  // them in turn.
  void Accept() {
    // Closed by a shutdown, which an accept that had just completed may follow.
    if (!acceptor.is_open()) return;
    const size_t target = next_context;
    next_context = (next_context + 1) % io.size();
    acceptor.async_accept(io[target], [this, target](beast::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted) return;
      if (ec) {
        // Out of descriptors and the like: try again shortly instead of spinning.
        retry_timer.expires_after(std::chrono::milliseconds(50));
        retry_timer.async_wait([this](beast::error_code wait_ec) {
          if (!wait_ec) Accept();
        });
        return;
      }
      std::make_shared<Session>(std::move(socket), engine, workers, io.Watch(target), bodies, options)->Start();
      Accept();
    });
  }

  // On the first context: closes the listener, has every context drain its
  // connections and waits for them.
  void BeginShutdown(std::chrono::steady_clock::time_point deadline) {
    beast::error_code ignored;
    acceptor.close(ignored);
    retry_timer.cancel();
    shutdown_deadline = deadline;
    SetMode(ConnectionWatch::Mode::kDraining);
    AwaitDrain();
  }

  // Each context sets the mode of its own watch.
  void SetMode(ConnectionWatch::Mode mode) {
    for (size_t i = 0; i < io.size(); ++i) net::post(io[i], [this, i, mode] { io.Watch(i).SetMode(mode); });
  }

  // Looks every kDrainCheck whether a connection is left; at the deadline the
  // contexts shut down theirs, then stop.
  void AwaitDrain() {
    size_t left = 0;
    for (size_t i = 0; i < io.size(); ++i) left += io.Watch(i).Members();
    if (left == 0) return io.Stop();
    if (std::chrono::steady_clock::now() >= shutdown_deadline) {
      SetMode(ConnectionWatch::Mode::kClosing);
      for (size_t i = 0; i < io.size(); ++i) net::post(io[i], [context = &io[i]] { context->stop(); });
      return;
    }
    drain_timer.expires_after(kDrainCheck);
    drain_timer.async_wait([this](beast::error_code ec) {
      if (!ec) AwaitDrain();
    });
  }

  static constexpr std::chrono::milliseconds kDrainCheck{20};

  const Engine& engine;
  ServerOptions options;
  // Declared before the I/O contexts: the sessions give their shares back
  // as the contexts destroy them.
  BodyBudget bodies;
  IoContexts io;
  tcp::acceptor acceptor;
  net::steady_timer retry_timer;
  size_t next_context = 0;  // used on the first context's thread only
  // The shutdown's, on the first context's thread only.
  net::steady_timer drain_timer;
  std::chrono::steady_clock::time_point shutdown_deadline;
  // Declared after the I/O contexts: destroyed first, while finishing tasks
  // can still post their replies.
  WorkerPool workers;
};

void WritePlainRefusal(Context& c, int status, std::string_view reason) {
  c.Data(status, "text/plain; charset=utf-8", std::string(reason));
}

Server::Server(const Engine& engine, ServerOptions options) : impl_(std::make_unique<Impl>(engine, options)) {}

Server::~Server() { Stop(); }

namespace {

beast::error_code OpenAndListen(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
  beast::error_code ec;
  if (acceptor.is_open()) acceptor.close(ec);
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return ec;
  acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (endpoint.address().is_v6() && endpoint.address().is_unspecified()) {
    acceptor.set_option(net::ip::v6_only(false), ec);
  }
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    beast::error_code ignored;
    acceptor.close(ignored);
  }
  return ec;
}

}  // namespace

Status Server::Listen(std::string_view host, std::string_view port) {
  std::string address = std::string(host) + ":" + std::string(port);
  auto failure = [&address](const std::string& reason) { return Err("listen tcp " + address + ": " + reason); };
  if (port.empty()) return failure("missing port");
  beast::error_code ec;
  tcp::resolver resolver(impl_->io[0]);
  auto endpoints = resolver.resolve(host.empty() ? std::string_view("0.0.0.0") : host, port,
                                    tcp::resolver::passive, ec);
  if (ec) return failure(ec.message());
  if (endpoints.empty()) return failure("no address");
  tcp::endpoint endpoint = endpoints.begin()->endpoint();
  // Every interface: IPv6 and IPv4 on one socket where the system allows it.
  if (!host.empty() || OpenAndListen(impl_->acceptor, tcp::endpoint(tcp::v6(), endpoint.port()))) {
    ec = OpenAndListen(impl_->acceptor, endpoint);
    if (ec) return failure(ec.message());
  }
  impl_->Accept();
  return {};
}

uint16_t Server::Port() const {
  beast::error_code ec;
  auto endpoint = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

void Server::Run() {
  std::vector<std::thread> threads;
  for (size_t i = 1; i < impl_->io.size(); ++i) threads.emplace_back([this, i] { RunContext(impl_->io[i]); });
  RunContext(impl_->io[0]);
  for (auto& thread : threads) thread.join();
}

void Server::Stop() { impl_->io.Stop(); }

Server::Stats Server::Snapshot() const {
  Stats stats;
  stats.workers = impl_->workers.Snapshot();
  for (size_t i = 0; i < impl_->io.size(); ++i) stats.connections += impl_->io.Watch(i).Members();
  return stats;
}

void Server::Shutdown(std::chrono::steady_clock::time_point deadline) {
  net::post(impl_->io[0], [impl = impl_.get(), deadline] { impl->BeginShutdown(deadline); });
}

Status Serve(const Engine& engine, std::string_view host, std::string_view port) {
  Server server(engine);
  if (auto listening = server.Listen(host, port); !listening) return listening;
  server.Run();
  return {};
}

}  // namespace router
