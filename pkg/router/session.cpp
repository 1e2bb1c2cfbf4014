#include "pkg/router/session.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include <malloc.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "pkg/router/body_deadline.h"

namespace router {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

// After a refusal, what the client still sends is read and dropped for a
// short while, so that closing does not reset the connection before the
// client has read the reply.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr size_t kLingerBytes = 1024 * 1024;

// Room for a whole head and a small body in the first read: a head with a
// bearer token and its JSON body often pass the 512 bytes a read would take
// otherwise, and the body then needs a read (and a worker hop) of its own.
constexpr size_t kFirstReadSize = 4096;

constexpr std::string_view kBusy = "server busy, try again later";
constexpr std::string_view kBodiesInFlight = "too many request bodies in flight, try again later";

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

// Runs one request through the engine: `context` when the request's guard
// has judged its head, which then takes the body of `request`, else a context
// made from `request`. An exception that escapes the chain becomes an empty
// 500. Nothing when the reply went out through the sink.
std::optional<Response> Process(const Engine& engine, Request request, std::optional<Context> context,
                                const std::string& peer_ip, BodySinkInterface* sink) {
  const Request& head = context ? context->Req() : request;
  const bool keep_alive = head.keep_alive();
  const unsigned version = head.version();
  Response response;
  try {
    if (context) {
      context->SetBody(std::move(request.body()));
    } else {
      context.emplace(std::move(request), peer_ip);
    }
    context->SetBodySink(sink);
    engine.Handle(*context);
    if (context->FinishSink()) return std::nullopt;
    response = context->TakeResponse();
  } catch (...) {
    if (context && context->FinishSink()) return std::nullopt;
    response = Response(http::status::internal_server_error, version);
    response.prepare_payload();
  }
  response.keep_alive(keep_alive);
  return response;
}

// HTTP/1.1 asks for exactly one Host header.
std::optional<std::string_view> HostFault(const http::request_header<>& head) {
  if (head.version() < 11) return std::nullopt;
  const size_t hosts = head.count(http::field::host);
  if (hosts == 0) return "missing Host header";
  if (hosts > 1) return "more than one Host header";
  return std::nullopt;
}

}  // namespace

Session::Session(tcp::socket socket, const Engine& engine, WorkerPool& workers, ConnectionWatch& watch,
                 BodyBudget& bodies, const ServerOptions& options)
    : stream_(std::move(socket)),
      engine_(engine),
      workers_(workers),
      watch_(watch),
      options_(options),
      body_share_(bodies) {
  buffer_.reserve(kFirstReadSize);
  peer_ip_ = PeerAddress(stream_.socket());
  // Replies sent from a worker must never block it (asynchronous operations
  // are not affected).
  beast::error_code ignored;
  stream_.socket().non_blocking(true, ignored);
}

Session::~Session() {
  if (entry_) watch_.Remove(*entry_);
}

void Session::Start() {
  net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
    self->entry_ = self->watch_.Add(self);
    self->ReadHeader(Phase::kHead);
  });
}

void Session::WaitFor(Phase phase, std::chrono::milliseconds limit) {
  phase_ = phase;
  deadline_ = ConnectionWatch::Clock::now() + limit;
}

void Session::OnSweep(ConnectionWatch::Clock::time_point now) {
  std::lock_guard lock(sweep_mutex_);
  // The head's time starts with its first byte, seen here within one sweep.
  if (phase_ == Phase::kIdle && (buffer_.size() > 0 || (parser_ && parser_->got_some()))) {
    return WaitFor(Phase::kHead, options_.header_timeout);
  }
  switch (watch_.CurrentMode()) {
    case ConnectionWatch::Mode::kServing:
      break;
    case ConnectionWatch::Mode::kDraining:
      if (AwaitsRequest() && now >= watch_.ModeSince() + ConnectionWatch::kDrainGrace) return EndIdle();
      break;
    case ConnectionWatch::Mode::kClosing: {
      // Shut down rather than closed: a worker may be writing to the socket.
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
      return;
    }
  }
  if (now < deadline_) return;
  deadline_ = ConnectionWatch::Clock::time_point::max();
  // The pending operation ends with an error and the session with it.
  beast::error_code ignored;
  stream_.socket().close(ignored);
}

// Nothing of a request has come, not even to the socket's receive buffer:
// the connection waits for one.
bool Session::AwaitsRequest() const {
  if (phase_ != Phase::kIdle && phase_ != Phase::kHead) return false;
  if (buffer_.size() > 0 || (parser_ && parser_->got_some())) return false;
  beast::error_code ec;
  return stream_.socket().available(ec) == 0 && !ec;
}

// The pending read ends with an error and the session with it.
void Session::EndIdle() {
  deadline_ = ConnectionWatch::Clock::time_point::max();
  beast::error_code ignored;
  stream_.socket().close(ignored);
}

// A server that drains sends every reply with "Connection: close".
void Session::EndKeepAliveWhenDraining(Response& reply) const {
  if (watch_.CurrentMode() != ConnectionWatch::Mode::kServing) reply.keep_alive(false);
}

void Session::ReadHeader(Phase phase) {
  WaitFor(phase, phase == Phase::kIdle ? options_.idle_timeout : options_.header_timeout);
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(options_.header_limit));
  // The route's limit is set once the head shows where the request goes.
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
}

void Session::OnHeader(beast::error_code ec) {
  if (ec) return OnReadFailure(ec);
  const auto& head = parser_->get();
  if (auto fault = HostFault(head)) return Refuse(400, *fault, head.version());
  const auto method = head.method_string();
  const auto target = head.target();
  const Engine::RequestRoute route = engine_.Lookup({method.data(), method.size()}, {target.data(), target.size()});
  runs_inline_ = route.runs_inline;
  // A request without a body passes its guard in the chain.
  if (parser_->is_done()) return OnRead();

  const size_t limit = route.body_limit;
  if (auto length = parser_->content_length(); length && *length > limit) {
    return Refuse(413, "request body too large", head.version());
  }
  parser_->body_limit(limit);
  if (BodyCameWithHead()) return TakeBodyFromBuffer();
  if (route.guard != nullptr) return CheckGuard(*route.guard);
  AcceptBody();
}

// The whole announced body is already in the buffer, as a small JSON body
// sent with its head mostly is.
bool Session::BodyCameWithHead() const {
  const auto length = parser_->content_length();
  return length && buffer_.size() >= *length;
}

// Such a body is taken at once, and the request runs its guard in the chain
// as one without a body does: one worker hop instead of two, and nothing
// left unread when the guard refuses, so the connection stays open.
void Session::TakeBodyFromBuffer() {
  if (!body_share_.GrowTo(*parser_->content_length())) {
    return Refuse(503, kBodiesInFlight, parser_->get().version());
  }
  body_started_ = ConnectionWatch::Clock::now();
  beast::error_code ec;
  while (!ec && !parser_->is_done()) {
    const size_t used = parser_->put(buffer_.data(), ec);
    buffer_.consume(used);
    if (used == 0) break;
  }
  if (ec) return OnReadFailure(ec);
  if (!parser_->is_done()) return ReadBody();
  OnRead();
}

// The guard of a body still to come judges the head on a worker, since it
// may ask a store. A refused request is answered from there, its chain
// running with the head alone, and the connection ends without its body
// being read; an admitted one goes back to the I/O thread to have its body
// read, keeping the context the guard filled. The I/O thread leaves the
// connection alone meanwhile.
void Session::CheckGuard(const HandlerFunc& guard) {
  phase_ = Phase::kHandler;
  deadline_ = ConnectionWatch::Clock::time_point::max();
  auto judge = [self = shared_from_this(), guard = &guard, head = Request(parser_->get())]() mutable {
    Context context(std::move(head), self->peer_ip_);
    if (context.CheckGuard(*guard)) {
      self->guarded_.emplace(std::move(context));
      net::post(self->stream_.get_executor(), [self] { self->AcceptBody(); });
      return;
    }
    self->reply_ = std::move(*Process(self->engine_, Request(), std::move(context), self->peer_ip_, nullptr));
    self->reply_.keep_alive(false);
    self->refused_ = true;
    self->SendFromWorker();
  };
  if (!workers_.Submit(std::move(judge))) Refuse(503, kBusy, parser_->get().version());
}

// The body's bytes come from the server's budget: an announced length is
// taken whole before any of it is read.
void Session::AcceptBody() {
  const auto& head = parser_->get();
  if (auto length = parser_->content_length(); length && !body_share_.GrowTo(*length)) {
    return Refuse(503, kBodiesInFlight, head.version());
  }
  body_started_ = ConnectionWatch::Clock::now();
  if (head.version() >= 11 && beast::iequals(head[http::field::expect], "100-continue")) {
    WaitFor(Phase::kWrite, options_.body_timeout);
    auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, head.version());
    http::async_write(stream_, *interim, [self = shared_from_this(), interim](beast::error_code ec, size_t) {
      if (ec) return self->Close();
      self->ReadBody();
    });
    return;
  }
  ReadBody();
}

// A body ends when it stalls for the body time-out, and when it has not
// arrived whole within the time its size allows: the announced length, or for
// a chunked body what has come so far, which also takes its bytes from the
// budget as they come.
void Session::ReadBody() {
  const auto now = ConnectionWatch::Clock::now();
  const uint64_t size = parser_->content_length().value_or(parser_->get().body().size());
  const auto allowed = BodyTimeAllowed(size, options_.body_timeout, options_.min_body_rate);
  phase_ = Phase::kBody;
  deadline_ = std::min(now + options_.body_timeout, body_started_ + allowed);
  http::async_read_some(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
    if (ec) return self->OnReadFailure(ec);
    if (!self->body_share_.GrowTo(self->parser_->get().body().size())) {
      return self->Refuse(503, kBodiesInFlight, self->parser_->get().version());
    }
    if (!self->parser_->is_done()) return self->ReadBody();
    self->OnRead();
  });
}

// One request at a time per connection: while its handler runs on a worker
// the I/O thread leaves `request_` and `reply_` alone, and the post back to
// the I/O thread hands both over. A chain that never blocks runs right here,
// which spares the two thread switches.
void Session::OnRead() {
  phase_ = Phase::kHandler;
  deadline_ = ConnectionWatch::Clock::time_point::max();
  request_ = parser_->release();
  if (runs_inline_) {
    reply_ = *Process(engine_, std::move(request_), std::exchange(guarded_, std::nullopt), peer_ip_, nullptr);
    body_share_.Release();
    return Write();
  }
  // HTTP/1.0 has no chunked transfer encoding: its replies are sent whole.
  BodySinkInterface* sink = request_.version() >= 11 ? this : nullptr;
  const bool accepted = workers_.Submit([self = shared_from_this(), sink] {
    auto reply = Process(self->engine_, std::move(self->request_), std::exchange(self->guarded_, std::nullopt),
                         self->peer_ip_, sink);
    self->body_share_.Release();
    // A streamed reply has gone out; what its pieces took goes back to the system.
    if (!reply) {
      malloc_trim(0);
      return;
    }
    self->reply_ = std::move(*reply);
    self->SendFromWorker();
  });
  if (!accepted) Refuse(503, kBusy, request_.version());
}

void Session::OnReadFailure(beast::error_code ec) {
  if (ec == http::error::header_limit) return Refuse(431, "request header fields too large");
  if (ec == http::error::body_limit) return Refuse(413, "request body too large");
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return Close();
  if (ec.category() == make_error_code(http::error::bad_target).category()) return Refuse(400, "malformed request");
  Close();
}

// The request is dropped with what it held: its body and its share of the budget.
void Session::Refuse(int status, std::string_view reason, unsigned version) {
  parser_.reset();
  guarded_.reset();
  body_share_.Release();
  Context context(Request(http::verb::get, "", version), peer_ip_);
  options_.refusal(context, status, reason);
  reply_ = context.TakeResponse();
  reply_.keep_alive(false);
  refused_ = true;
  Write();
}

// The reply's deadline moves with every piece the client takes.
void Session::Write() {
  EndKeepAliveWhenDraining(reply_);
  serializer_.emplace(reply_);
  WriteSome();
}

void Session::WriteSome() {
  WaitFor(Phase::kWrite, options_.body_timeout);
  http::async_write_some(stream_, *serializer_, [self = shared_from_this()](beast::error_code ec, size_t) {
    if (ec) return self->Close();
    if (!self->serializer_->is_done()) return self->WriteSome();
    self->OnWritten();
  });
}

void Session::OnWritten() {
  serializer_.reset();
  const bool close = reply_.need_eof();
  reply_ = {};
  if (refused_) return Linger();
  if (close) return Close();
  ReadHeader(buffer_.size() > 0 ? Phase::kHead : Phase::kIdle);
}

// A reply usually fits in the socket's send buffer: the worker sends it
// without waiting and starts reading the next request itself, which spares
// the I/O thread a wake-up per request. Only a reply the client is slow to
// take (or a failed send) goes back to the I/O thread. The sweep lock keeps
// the I/O thread's sweep out while the worker changes the deadline and
// starts the read; once the read is started the worker touches nothing more.
void Session::SendFromWorker() {
  EndKeepAliveWhenDraining(reply_);
  serializer_.emplace(reply_);
  beast::error_code ec;
  while (!ec && !serializer_->is_done()) http::write_some(stream_.socket(), *serializer_, ec);
  if (ec) {
    return net::post(stream_.get_executor(), [self = shared_from_this(), ec] {
      if (ec == net::error::would_block) return self->WriteSome();
      self->Close();
    });
  }
  std::lock_guard lock(sweep_mutex_);
  OnWritten();
}

void Session::Begin(Response head) {
  std::lock_guard lock(stream_mutex_);
  stream_head_ = std::move(head);
}

bool Session::Write(std::string piece) {
  std::unique_lock lock(stream_mutex_);
  stream_drained_.wait(lock, [this] { return stream_broken_ || stream_pending_.size() < kStreamBacklog; });
  if (stream_broken_) return false;
  stream_pending_ += piece;
  lock.unlock();
  net::post(stream_.get_executor(), [self = shared_from_this()] { self->PumpStream(); });
  return true;
}

void Session::End(bool complete) {
  {
    std::lock_guard lock(stream_mutex_);
    stream_ended_ = true;
    stream_complete_ = complete;
  }
  net::post(stream_.get_executor(), [self = shared_from_this()] { self->PumpStream(); });
}

// Sends what the worker has handed over, one write at a time: the head, then
// the pending pieces as one chunk, then the closing chunk once the body has
// ended. While the worker is producing, the connection has no deadline.
void Session::PumpStream() {
  if (stream_busy_) return;
  std::unique_lock lock(stream_mutex_);
  if (stream_broken_) return;
  if (stream_head_) {
    Response head = std::move(*stream_head_);
    stream_head_.reset();
    lock.unlock();
    EndKeepAliveWhenDraining(head);
    stream_message_.emplace(head.result(), head.version());
    for (const auto& field : head) stream_message_->insert(field.name_string(), field.value());
    stream_message_->keep_alive(head.keep_alive());
    stream_message_->chunked(true);
    stream_serializer_.emplace(*stream_message_);
    stream_busy_ = true;
    WaitFor(Phase::kWrite, options_.body_timeout);
    http::async_write_header(stream_, *stream_serializer_,
                             [self = shared_from_this()](beast::error_code ec, size_t) { self->OnStreamWritten(ec); });
    return;
  }
  if (!stream_pending_.empty()) {
    stream_writing_.clear();
    stream_writing_.swap(stream_pending_);
    lock.unlock();
    stream_drained_.notify_all();
    stream_busy_ = true;
    WaitFor(Phase::kWrite, options_.body_timeout);
    net::async_write(stream_, http::make_chunk(net::buffer(stream_writing_)),
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->OnStreamWritten(ec); });
    return;
  }
  if (!stream_ended_) {
    phase_ = Phase::kHandler;
    deadline_ = ConnectionWatch::Clock::time_point::max();
    return;
  }
  const bool complete = stream_complete_;
  stream_ended_ = false;
  // The two buffers have traded places chunk by chunk: both may hold the
  // room of a whole backlog, which a kept-alive connection would keep.
  stream_pending_ = {};
  lock.unlock();
  stream_writing_ = {};
  if (!complete) return Close();
  stream_busy_ = true;
  WaitFor(Phase::kWrite, options_.body_timeout);
  net::async_write(stream_, http::make_chunk_last(), [self = shared_from_this()](beast::error_code ec, size_t) {
    self->stream_busy_ = false;
    if (ec) return self->Close();
    const bool close = self->stream_message_->need_eof();
    self->stream_serializer_.reset();
    self->stream_message_.reset();
    if (close) return self->Close();
    self->ReadHeader(self->buffer_.size() > 0 ? Phase::kHead : Phase::kIdle);
  });
}

void Session::OnStreamWritten(beast::error_code ec) {
  stream_busy_ = false;
  if (ec) {
    {
      std::lock_guard lock(stream_mutex_);
      stream_broken_ = true;
    }
    stream_drained_.notify_all();
    return Close();
  }
  PumpStream();
}

void Session::Linger() {
  Close();
  WaitFor(Phase::kLinger, kLingerTime);
  buffer_.clear();
  DropInput(0);
}

void Session::DropInput(size_t dropped) {
  if (dropped >= kLingerBytes) return;
  stream_.async_read_some(buffer_.prepare(16 * 1024), [self = shared_from_this(), dropped](beast::error_code ec, size_t n) {
    if (ec) return;
    self->DropInput(dropped + n);  // never committed: the same space takes the next piece
  });
}

void Session::Close() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace router
