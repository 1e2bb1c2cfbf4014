#pragma once
// The status of a failed use-case call, chosen by the error's kind, never by
// its text. A failure of no particular kind (a store failure, and a write to
// a row outside the caller's reach, "record not found") answers 500 with its
// text, as the front end expects of writes.
#include "pkg/result/result.h"

namespace handlers {

inline int StatusOf(const Error& error) {
  switch (error.kind) {
    case ErrorKind::kInvalid:
      return 400;
    case ErrorKind::kForbidden:
      return 403;
    case ErrorKind::kInternal:
      break;
  }
  return 500;
}

}  // namespace handlers
