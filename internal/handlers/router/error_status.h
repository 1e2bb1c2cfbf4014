#pragma once
// The one place where a failed use-case call becomes an HTTP status, chosen
// by the error's kind and what the call was, never by the error's text.
//
//   if (!created) return response::Error(c, StatusOf(created.error(), Call::kWrite), created.message());
//
// A store that cannot be reached now (ErrorKind::kUnavailable) answers 503,
// whatever the call, with the error's own text, which names no server (see
// ReplyText); response::Error adds Retry-After. A refusal for too much
// running at once is 429, and an upload refused for any other reason 400.
// Two rules the front end relies on look odd and stay:
// - a read by id answers 404 with the resource's fixed "... not found" text
//   for any failure, a store failure included;
// - a write (update, delete, move, revert) of a row that does not exist or
//   lies outside the caller's reach answers 500 "record not found", as any
//   other failed write does.
#include <string_view>

#include "pkg/result/result.h"

namespace handlers {

// What the failed call was.
enum class Call {
  kRead,      // a list or a listing
  kReadById,  // a read of one row by its id
  kWrite,     // a create, update, delete or other change
  kUpload,    // an import upload: the file or the job it starts
};

inline int StatusOf(const Error& error, Call call) {
  if (error.kind == ErrorKind::kUnavailable) return 503;
  if (call == Call::kReadById) return 404;
  if (error.kind == ErrorKind::kTooMany) return 429;
  // An upload's file is refused, or its job could not be created, with 400.
  if (call == Call::kUpload) return 400;
  switch (error.kind) {
    case ErrorKind::kInvalid:
      return 400;
    case ErrorKind::kForbidden:
      return 403;
    case ErrorKind::kConflict:
      return 409;
    case ErrorKind::kNotFound:
    case ErrorKind::kInternal:
    case ErrorKind::kTooMany:
    case ErrorKind::kUnavailable:
      break;
  }
  return 500;
}

// The text of a failed call's reply where the call has a fixed one (a read
// by id): `fixed`, or the error's own text when a store cannot be reached.
inline std::string_view ReplyText(const Error& error, std::string_view fixed) {
  return error.kind == ErrorKind::kUnavailable ? std::string_view(error.message) : fixed;
}

}  // namespace handlers
