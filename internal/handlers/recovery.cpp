#include "internal/handlers/recovery.h"

#include <boost/beast/core/string.hpp>

#include <cxxabi.h>
#include <execinfo.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>

namespace handlers {
namespace {

// Headers whose values carry credentials (the session token travels in a cookie).
constexpr std::array<const char*, 3> kMaskedHeaders{"Authorization", "Proxy-Authorization", "Cookie"};

bool IsMasked(boost::beast::string_view name) {
  for (const char* masked : kMaskedHeaders) {
    if (boost::beast::iequals(name, masked)) return true;
  }
  return false;
}

std::string Demangled(const std::string& symbol) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 ? std::string(name.get()) : symbol;
}

// The text of the exception being handled; for one that is not a
// std::exception, the name of its type.
std::string CurrentFailureText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return "unknown exception";
    return "exception of type " + Demangled(type->name());
  }
}

// The call stack of the guard, one frame a line in the form of
// backtrace_symbols ("module(function+offset) [address]", the function
// demangled); a frame without a symbol keeps its module offset, which
// addr2line resolves against the binary.
std::string CallStack() {
  std::array<void*, 64> frames{};
  int depth = backtrace(frames.data(), static_cast<int>(frames.size()));
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames.data(), depth), &std::free);
  if (!symbols) return "  (call stack unavailable)\n";
  std::string stack;
  for (int i = 0; i < depth; ++i) {
    std::string frame = symbols.get()[i];
    size_t open = frame.find('(');
    size_t plus = frame.find('+', open);
    if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
      frame.replace(open + 1, plus - open - 1, Demangled(frame.substr(open + 1, plus - open - 1)));
    }
    stack += "  #" + std::to_string(i) + " " + frame + "\n";
  }
  return stack;
}

std::string LocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y/%m/%d - %H:%M:%S", &local);
  return text.data();
}

std::string Report(const router::Context& c, const std::string& failure) {
  const router::Request& req = c.Req();
  std::ostringstream report;
  report << "[Recovery] " << LocalTime() << " exception caught: " << failure << "\n";
  report << req.method_string() << ' ' << req.target() << " HTTP/" << req.version() / 10 << '.'
         << req.version() % 10 << "\n";
  for (const auto& header : req) {
    report << header.name_string() << ": " << (IsMasked(header.name_string()) ? "*" : header.value()) << "\n";
  }
  report << "\n" << CallStack();
  return report.str();
}

// Drops whatever the failed handlers wrote and answers an empty 500.
void AnswerServerError(router::Context& c) {
  router::Response& res = c.Res();
  res.erase(router::http::field::content_type);
  res.erase(router::http::field::content_encoding);
  res.erase(router::http::field::content_length);
  c.AbortWithStatus(500);
}

}  // namespace

router::HandlerFunc RecoveryMiddleware(std::ostream& out) {
  return [&out](router::Context& c) {
    try {
      c.Next();
    } catch (...) {
      out << Report(c, CurrentFailureText()) << std::flush;
      AnswerServerError(c);
    }
  };
}

}  // namespace handlers
