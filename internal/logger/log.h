#pragma once
// Structured log lines: a fixed message and typed fields, written with the
// caller's source location.
#include <chrono>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace logger {

enum class Level { Debug, Info, Warn, Error, DPanic, Panic, Fatal };

struct Field {
  using Value = std::variant<std::string, int64_t, double, bool, std::chrono::nanoseconds>;
  std::string key;
  Value value;
};

inline Field String(std::string key, std::string value) { return {std::move(key), std::move(value)}; }
inline Field Int(std::string key, int64_t value) { return {std::move(key), value}; }
inline Field Float(std::string key, double value) { return {std::move(key), value}; }
inline Field Bool(std::string key, bool value) { return {std::move(key), value}; }
inline Field Duration(std::string key, std::chrono::nanoseconds value) { return {std::move(key), value}; }
// An error is written as its text under the field's key.
inline Field ErrorText(std::string key, std::string text) { return {std::move(key), std::move(text)}; }

using Fields = std::vector<Field>;
using Location = std::source_location;

// One structured logger (safe for concurrent use). A Fatal line ends the
// process with status 1 once written.
class StructuredLogger {
 public:
  virtual ~StructuredLogger() = default;
  virtual void Write(Level level, std::string_view msg, const Fields& fields, const Location& where) = 0;

  void Debug(std::string_view msg, const Fields& f = {}, const Location& w = Location::current()) { Write(Level::Debug, msg, f, w); }
  void Info(std::string_view msg, const Fields& f = {}, const Location& w = Location::current()) { Write(Level::Info, msg, f, w); }
  void Warn(std::string_view msg, const Fields& f = {}, const Location& w = Location::current()) { Write(Level::Warn, msg, f, w); }
  void Error(std::string_view msg, const Fields& f = {}, const Location& w = Location::current()) { Write(Level::Error, msg, f, w); }
  [[noreturn]] void Fatal(std::string_view msg, const Fields& f = {}, const Location& w = Location::current());
};

using LogPtr = std::shared_ptr<StructuredLogger>;

}  // namespace logger
