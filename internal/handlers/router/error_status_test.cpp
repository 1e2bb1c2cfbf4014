#include "internal/handlers/router/error_status.h"

#include <gtest/gtest.h>

namespace handlers {
namespace {

TEST(StatusOf, FollowsTheKindAndTheCall) {
  const struct {
    ErrorKind kind;
    Call call;
    int status;
  } cases[] = {
      {ErrorKind::kInvalid, Call::kWrite, 400},      {ErrorKind::kForbidden, Call::kWrite, 403},
      {ErrorKind::kConflict, Call::kWrite, 409},     {ErrorKind::kUnavailable, Call::kWrite, 503},
      {ErrorKind::kInternal, Call::kWrite, 500},     {ErrorKind::kInternal, Call::kRead, 500},
      // A write to a row that does not exist stays a 500 "record not found".
      {ErrorKind::kNotFound, Call::kWrite, 500},
      // A read by id answers 404 whatever failed.
      {ErrorKind::kNotFound, Call::kReadById, 404},  {ErrorKind::kInternal, Call::kReadById, 404},
      {ErrorKind::kUnavailable, Call::kReadById, 503},  {ErrorKind::kUnavailable, Call::kRead, 503},
      {ErrorKind::kUnavailable, Call::kUpload, 503},
      // Too much running at once, and an upload's other refusals.
      {ErrorKind::kTooMany, Call::kUpload, 429},     {ErrorKind::kTooMany, Call::kWrite, 429},
      {ErrorKind::kInternal, Call::kUpload, 400},    {ErrorKind::kInvalid, Call::kUpload, 400},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StatusOf(Err(c.kind, "text"), c.call), c.status)
        << "kind " << static_cast<int>(c.kind) << ", call " << static_cast<int>(c.call);
  }
}

TEST(ReplyText, KeepsTheFixedTextUnlessAStoreIsUnreachable) {
  EXPECT_EQ(ReplyText(Err("connection to server at 10.0.0.1 failed"), "city not found"), "city not found");
  EXPECT_EQ(ReplyText(Err(ErrorKind::kUnavailable, "database unavailable, try again shortly"), "city not found"),
            "database unavailable, try again shortly");
}

}  // namespace
}  // namespace handlers
