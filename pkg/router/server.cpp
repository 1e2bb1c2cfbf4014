#include "pkg/router/server.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pkg/router/worker_pool.h"

namespace router {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

std::string PeerAddress(const tcp::socket& socket) {
  boost::system::error_code ec;
  auto endpoint = socket.remote_endpoint(ec);
  if (ec) return {};
  auto address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).to_string();
  }
  return address.to_string();
}

// The reply to a request that could not be read, or nothing when the
// connection just ended.
std::optional<http::status> ReadFailureStatus(const boost::system::error_code& ec) {
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return std::nullopt;
  if (ec == http::error::body_limit) return http::status::payload_too_large;
  if (ec == http::error::header_limit) return http::status::request_header_fields_too_large;
  if (ec.category() == make_error_code(http::error::bad_target).category()) return http::status::bad_request;
  return std::nullopt;
}

Response EmptyReply(http::status status, unsigned version) {
  Response response(status, version);
  response.prepare_payload();
  return response;
}

// Runs one request through the engine; an exception that escapes the chain
// becomes an empty 500.
Response Process(const Engine& engine, Request request, const std::string& peer_ip) {
  bool keep_alive = request.keep_alive();
  unsigned version = request.version();
  Response response;
  try {
    Context context(std::move(request), peer_ip);
    engine.Handle(context);
    response = context.TakeResponse();
  } catch (...) {
    response = EmptyReply(http::status::internal_server_error, version);
  }
  response.keep_alive(keep_alive);
  return response;
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const Engine& engine, WorkerPool& workers, ServerOptions options)
      : stream_(std::move(socket)), engine_(engine), workers_(workers), options_(options) {
    peer_ip_ = PeerAddress(stream_.socket());
  }

  // Called on any thread: the session runs on its socket's I/O thread.
  void Start() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->ReadHeader(); });
  }

 private:
  void ReadHeader() {
    parser_.emplace();
    parser_->body_limit(options_.body_limit);
    parser_->header_limit(static_cast<std::uint32_t>(options_.header_limit));
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    if (ec) return OnReadFailure(ec);
    const auto& head = parser_->get();
    if (head.version() >= 11 && beast::iequals(head[http::field::expect], "100-continue")) {
      auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, head.version());
      http::async_write(stream_, *interim, [self = shared_from_this(), interim](beast::error_code ec, size_t) {
        if (ec) return self->Close();
        self->ReadBody();
      });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
  }

  // One request at a time per connection: while its handler runs on a worker
  // the I/O thread leaves `request_` and `reply_` alone, and the post back to
  // the I/O thread hands both over.
  void OnRead(beast::error_code ec) {
    if (ec) return OnReadFailure(ec);
    request_ = parser_->release();
    workers_.Submit([self = shared_from_this()] {
      self->reply_ = Process(self->engine_, std::move(self->request_), self->peer_ip_);
      net::post(self->stream_.get_executor(), [self] { self->Write(); });
    });
  }

  void OnReadFailure(beast::error_code ec) {
    auto status = ReadFailureStatus(ec);
    if (!status) return Close();
    reply_ = EmptyReply(*status, 11);
    reply_.keep_alive(false);
    Write();
  }

  void Write() {
    http::async_write(stream_, reply_, [self = shared_from_this()](beast::error_code ec, size_t) {
      bool close = ec || self->reply_.need_eof();
      self->reply_ = {};
      if (close) return self->Close();
      self->ReadHeader();
    });
  }

  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Request request_;
  Response reply_;
  std::string peer_ip_;
  const Engine& engine_;
  WorkerPool& workers_;
  ServerOptions options_;
};

}  // namespace

// One I/O context per I/O thread, each run by that thread alone, so a
// connection's handlers never need a lock or a strand. Destroyed in order of
// creation: the first context accepts, and its pending accept may hold a
// socket of any other context.
class IoContexts {
 public:
  explicit IoContexts(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      contexts_.push_back(std::make_unique<net::io_context>(1));
      guards_.push_back(net::make_work_guard(*contexts_.back()));
    }
  }
  ~IoContexts() {
    guards_.clear();
    for (auto& context : contexts_) context.reset();
  }
  IoContexts(const IoContexts&) = delete;
  IoContexts& operator=(const IoContexts&) = delete;

  size_t size() const { return contexts_.size(); }
  net::io_context& operator[](size_t i) { return *contexts_[i]; }
  void Stop() {
    for (auto& context : contexts_) context->stop();
  }

 private:
  std::vector<std::unique_ptr<net::io_context>> contexts_;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards_;
};

struct Server::Impl {
  Impl(const Engine& e, ServerOptions o)
      : engine(e),
        options(o),
        io(o.io_threads > 0 ? o.io_threads : std::max(1u, std::thread::hardware_concurrency())),
        acceptor(io[0]),
        retry_timer(io[0]),
        workers(o.worker_floor, o.worker_idle_time) {}

  // Accepts on the first context and spreads the connections over all of
  // them in turn.
  void Accept() {
    net::io_context& target = io[next_context];
    next_context = (next_context + 1) % io.size();
    acceptor.async_accept(target, [this](beast::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted) return;
      if (ec) {
        // Out of descriptors and the like: try again shortly instead of spinning.
        retry_timer.expires_after(std::chrono::milliseconds(50));
        retry_timer.async_wait([this](beast::error_code wait_ec) {
          if (!wait_ec) Accept();
        });
        return;
      }
      std::make_shared<Session>(std::move(socket), engine, workers, options)->Start();
      Accept();
    });
  }

  const Engine& engine;
  ServerOptions options;
  IoContexts io;
  tcp::acceptor acceptor;
  net::steady_timer retry_timer;
  size_t next_context = 0;  // used on the first context's thread only
  // Declared after the I/O contexts: destroyed first, while finishing tasks
  // can still post their replies.
  WorkerPool workers;
};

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
  for (size_t i = 1; i < impl_->io.size(); ++i) threads.emplace_back([this, i] { impl_->io[i].run(); });
  impl_->io[0].run();
  for (auto& thread : threads) thread.join();
}

void Server::Stop() { impl_->io.Stop(); }

Status Serve(const Engine& engine, std::string_view host, std::string_view port) {
  Server server(engine);
  if (auto listening = server.Listen(host, port); !listening) return listening;
  server.Run();
  return {};
}

}  // namespace router
