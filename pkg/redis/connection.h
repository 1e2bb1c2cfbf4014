#pragma once
// One synchronous hiredis connection: dialled, authenticated, used by one
// thread at a time (the client's pool hands it out).
#include <hiredis/hiredis.h>

#include <memory>
#include <string_view>
#include <vector>

#include "pkg/redis/options.h"
#include "pkg/redis/reply.h"
#include "pkg/result/result.h"

namespace redis {

class Connection {
 public:
  // Connects within the connect time-out (a failure is of kind
  // kUnavailable), sets the command time-out, then sends AUTH and SELECT as
  // the options ask.
  static Result<std::unique_ptr<Connection>> Dial(const Options& options);

  // Sends one command, each argument binary safe. An error reply comes back
  // as its text and leaves the connection usable; a transport failure leaves
  // it broken. Both are of kind kUnavailable when they say the server cannot
  // serve now (unreachable, a replica refusing a write, loading, out of
  // client slots).
  Result<Reply> Command(const std::vector<std::string_view>& args);

  // The transport failed; the connection must not be used again.
  bool broken() const;
  // The server had closed or reset the connection: a connection that sat
  // idle across a server restart fails like this on its first use.
  bool dropped_by_server() const { return dropped_by_server_; }
  // The server answered that it cannot serve now (see Command): neither
  // this connection nor the others to that server are worth keeping.
  bool unserving() const { return unserving_; }

 private:
  struct ContextDeleter {
    void operator()(redisContext* context) const { redisFree(context); }
  };

  explicit Connection(redisContext* context) : context_(context) {}

  std::unique_ptr<redisContext, ContextDeleter> context_;
  bool dropped_by_server_ = false;
  bool unserving_ = false;
};

}  // namespace redis
