#include "pkg/redis/connection.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>

namespace redis {
namespace {

timeval ToTimeval(std::chrono::milliseconds duration) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(duration.count() / 1000);
  // The rest below a second goes into microseconds: 3250 ms become 3 s and 250000 us.
  tv.tv_usec = static_cast<suseconds_t>((duration.count() % 1000) * 1000);
  return tv;
}

// hiredis writes with write(2): a write to a socket the server has reset
// would raise SIGPIPE and end the process. Unless the process ignores
// SIGPIPE (then the write just fails), SIGPIPE is blocked in the calling
// thread while a command runs and a SIGPIPE raised by the command is
// consumed, so the failure surfaces as an error instead.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
    active_ = true;
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending belongs to someone else, and the destructor must leave it in
    // place.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, &old_mask_);
  }
  ~SigpipeGuard() {
    if (!active_) return;
    if (!was_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        timespec no_wait{};
        // The zero time-out makes this return at once. The signal has to be consumed before the
        // old mask comes back, or it would be delivered then.
        sigtimedwait(&pipe, nullptr, &no_wait);
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t old_mask_{};
  bool active_ = false;
  bool was_pending_ = false;
};

// Error replies of a server that cannot serve now: a replica refusing a
// write, a server loading its data, a replica cut off from its master, a
// server out of client slots.
bool Unserving(std::string_view reply) {
  for (std::string_view start : {"READONLY", "LOADING", "MASTERDOWN", "ERR max number of clients"}) {
    if (reply.starts_with(start)) return true;
  }
  return false;
}

}  // namespace

void ReplyDeleter::operator()(redisReply* reply) const { freeReplyObject(reply); }

Result<std::unique_ptr<Connection>> Connection::Dial(const Options& options) {
  redisContext* context = redisConnectWithTimeout(options.host.c_str(), options.port, ToTimeval(options.connect_timeout));
  if (context == nullptr) return Err("redis: cannot allocate a connection");
  std::unique_ptr<Connection> connection(new Connection(context));
  if (context->err != 0) return Err(ErrorKind::kUnavailable, context->errstr);
  if (redisSetTimeout(context, ToTimeval(options.command_timeout)) != REDIS_OK) {
    return Err(ErrorKind::kUnavailable, context->errstr);
  }
  if (!options.password.empty()) {
    auto reply = connection->Command({"AUTH", options.password});
    if (!reply) return reply.error();
  }
  if (options.database != 0) {
    const std::string database = std::to_string(options.database);
    auto reply = connection->Command({"SELECT", database});
    if (!reply) return reply.error();
  }
  return connection;
}

Result<Reply> Connection::Command(const std::vector<std::string_view>& args) {
  std::vector<const char*> argv;
  std::vector<size_t> argvlen;
  argv.reserve(args.size());
  argvlen.reserve(args.size());
  for (std::string_view arg : args) {
    argv.push_back(arg.data());
    argvlen.push_back(arg.size());
  }
  redisContext* context = context_.get();
  Reply reply;
  int failure_errno = 0;
  {
    SigpipeGuard guard;
    errno = 0;
    reply.reset(static_cast<redisReply*>(
        redisCommandArgv(context, static_cast<int>(argv.size()), argv.data(), argvlen.data())));
    failure_errno = errno;
  }
  if (!reply) {
    dropped_by_server_ = context->err == REDIS_ERR_EOF ||
                         (context->err == REDIS_ERR_IO && (failure_errno == ECONNRESET || failure_errno == EPIPE));
    return Err(ErrorKind::kUnavailable, context->err != 0 ? context->errstr : "redis: no reply");
  }
  if (reply->type == REDIS_REPLY_ERROR) {
    std::string text(reply->str, reply->len);
    if (!Unserving(text)) return Err(std::move(text));
    unserving_ = true;
    return Err(ErrorKind::kUnavailable, std::move(text));
  }
  return reply;
}

bool Connection::broken() const { return context_->err != 0; }

}  // namespace redis
