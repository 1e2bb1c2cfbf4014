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
  // Connects within the connect time-out, sets the command time-out, then
  // sends AUTH and SELECT as the options ask.
  static Result<std::unique_ptr<Connection>> Dial(const Options& options);

  // Sends one command, each argument binary safe. An error reply comes back
  // as its text and leaves the connection usable; a transport failure leaves
  // it broken.
  Result<Reply> Command(const std::vector<std::string_view>& args);

  // The transport failed; the connection must not be used again.
  bool broken() const;
  // The server had closed or reset the connection: a connection that sat
  // idle across a server restart fails like this on its first use.
  bool dropped_by_server() const { return dropped_by_server_; }

 private:
  struct ContextDeleter {
    void operator()(redisContext* context) const { redisFree(context); }
  };

  explicit Connection(redisContext* context) : context_(context) {}

  std::unique_ptr<redisContext, ContextDeleter> context_;
  bool dropped_by_server_ = false;
};

}  // namespace redis
