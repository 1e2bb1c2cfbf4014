#pragma once
// An owned hiredis reply; the hiredis headers stay out of the client's header.
#include <memory>

struct redisReply;

namespace redis {

struct ReplyDeleter {
  void operator()(redisReply* reply) const;
};
using Reply = std::unique_ptr<redisReply, ReplyDeleter>;

}  // namespace redis
