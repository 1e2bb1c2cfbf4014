/*
 * Carries either a value or a failure message as a return value. The general template keeps one of
 * the two in a variant, while the void form, used as Status, keeps a flag beside an Error and
 * starts out as success. Both convert implicitly from Error, so `return Err(...)` fits either.
 */
#pragma once
// Result<T>: the value of an operation or the text of its failure.
// Use cases return these to handlers; no exception crosses a layer.
#include <string>
#include <utility>
#include <variant>

struct Error {
  std::string message;
  const std::string& text() const { return message; }
};

inline Error Err(std::string message) { return Error{std::move(message)}; }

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
  // Unlike in the general template, this can be read on success too and then gives an empty
  // message.
  const Error& error() const { return error_; }
  const std::string& message() const { return error_.message; }

 private:
  bool failed_ = false;
  Error error_;
};

using Status = Result<void>;
