#pragma once
// One client connection of the server: reads a request head, has a guarded
// route's guard judge it, reads the body within its time limits and its share
// of the bodies in flight, hands the request to a worker, writes the reply
// and waits for the next request on the same connection. Requests the server
// cannot take (head or body too large, no Host, no free worker, no room for
// the body) get a reply from the refusal writer and end the connection. A
// reply whose body the handler writes as it goes is sent with chunked
// transfer encoding, the worker waiting while the client is more than
// kStreamBacklog behind. While the server drains (ConnectionWatch::Mode),
// every reply closes its connection and a connection that waits for a
// request is closed after a short grace.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/router/body_budget.h"
#include "pkg/router/body_sink.h"
#include "pkg/router/connection_watch.h"
#include "pkg/router/engine.h"
#include "pkg/router/server.h"
#include "pkg/router/worker_pool.h"

namespace router {

class Session : public ConnectionWatch::Member,
                public BodySinkInterface,
                public std::enable_shared_from_this<Session> {
 public:
  Session(boost::asio::ip::tcp::socket socket, const Engine& engine, WorkerPool& workers, ConnectionWatch& watch,
          BodyBudget& bodies, const ServerOptions& options);
  ~Session() override;

  // Called on any thread: the session runs on its socket's I/O thread.
  void Start();

  void OnSweep(ConnectionWatch::Clock::time_point now) override;

  // The body sink of the request running on a worker (called on the worker).
  void Begin(Response head) override;
  bool Write(std::string piece) override;
  void End(bool complete) override;

 private:
  // What the connection waits for, which decides its deadline.
  enum class Phase {
    kIdle,     // the first byte of the next keep-alive request
    kHead,     // the rest of a request head
    kBody,     // more of a request body
    kHandler,  // a worker: the guard or the chain (no deadline)
    kWrite,    // the client to take more of the reply
    kLinger,   // the client to stop sending after a refusal
  };

  void WaitFor(Phase phase, std::chrono::milliseconds limit);
  bool AwaitsRequest() const;
  void EndIdle();
  void EndKeepAliveWhenDraining(Response& reply) const;
  void ReadHeader(Phase phase);
  void OnHeader(boost::beast::error_code ec);
  bool BodyCameWithHead() const;
  void TakeBodyFromBuffer();
  void CheckGuard(const HandlerFunc& guard);
  void AcceptBody();
  void ReadBody();
  void OnRead();
  void OnReadFailure(boost::beast::error_code ec);
  void Refuse(int status, std::string_view reason, unsigned version = 11);
  void Write();
  void WriteSome();
  void OnWritten();
  void SendFromWorker();
  void PumpStream();
  void OnStreamWritten(boost::beast::error_code ec);
  void Linger();
  void DropInput(size_t dropped);
  void Close();

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  std::optional<boost::beast::http::response_serializer<boost::beast::http::string_body>> serializer_;
  Request request_;
  // The context of a request whose guard admitted it on its head, waiting
  // for the body; handed over like `request_`.
  std::optional<Context> guarded_;
  Response reply_;
  bool refused_ = false;  // the reply being written refuses the request
  bool runs_inline_ = false;  // the request's chain never blocks: it runs on this I/O thread
  std::string peer_ip_;
  const Engine& engine_;
  WorkerPool& workers_;
  ConnectionWatch& watch_;
  std::optional<ConnectionWatch::Entry> entry_;
  const ServerOptions& options_;
  // The bytes of the body being read or run, taken from the server's budget;
  // given back by the worker once the chain has run.
  BodyShare body_share_;
  ConnectionWatch::Clock::time_point body_started_;
  Phase phase_ = Phase::kHead;
  std::mutex sweep_mutex_;  // held by the sweep, and by a worker handing the connection back

  // A streamed reply. The worker fills `stream_pending_` and the I/O thread
  // drains it; the flags below the mutex are shared between both.
  static constexpr size_t kStreamBacklog = 256 * 1024;
  std::mutex stream_mutex_;
  std::condition_variable stream_drained_;
  std::optional<Response> stream_head_;  // set by Begin, taken by the I/O thread
  std::string stream_pending_;
  bool stream_ended_ = false;
  bool stream_complete_ = false;
  bool stream_broken_ = false;  // the connection failed: the worker stops sending
  // I/O thread only.
  std::optional<boost::beast::http::response<boost::beast::http::empty_body>> stream_message_;
  std::optional<boost::beast::http::response_serializer<boost::beast::http::empty_body>> stream_serializer_;
  std::string stream_writing_;  // the piece being written
  bool stream_busy_ = false;    // a write is under way
  ConnectionWatch::Clock::time_point deadline_ = ConnectionWatch::Clock::time_point::max();
};

}  // namespace router
