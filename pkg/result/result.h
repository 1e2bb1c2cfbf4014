#pragma once
// Result<T>: the value of an operation or its failure, a text and a kind.
// Use cases return these to handlers; no exception crosses a layer. The kind
// tells the caller what went wrong without reading the text:
//
//   if (parent_missing) return Err(ErrorKind::kInvalid, "province not found");
//   return Err("connection refused");  // kInternal
#include <string>
#include <utility>
#include <variant>

enum class ErrorKind {
  kInternal,     // a store or programming failure; the default
  kNotFound,     // the row or record asked for does not exist (or lies out of reach)
  kInvalid,      // the request names something it may not (a reference out of reach)
  kForbidden,    // the caller may not do this at all
  kConflict,     // the change collides with the present state
  kUnavailable,  // a store or a limit refuses for now; the same call may succeed later
  kTooMany,      // the caller's work would pass a limit on how much runs at once; it may succeed once some has ended
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::kInternal;
  const std::string& text() const { return message; }
};

inline Error Err(std::string message) { return Error{std::move(message)}; }
inline Error Err(ErrorKind kind, std::string message) { return Error{std::move(message), kind}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Check ok() first: on a failed result std::get throws std::bad_variant_access, as error() does
  // on a successful one.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }

  const Error& error() const { return std::get<1>(state_); }
  const std::string& message() const { return error().message; }
  ErrorKind kind() const { return error().kind; }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : failed_(true), error_(std::move(error)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }
  const std::string& message() const { return error_.message; }
  ErrorKind kind() const { return error_.kind; }

 private:
  bool failed_ = false;
  Error error_;
};

using Status = Result<void>;
