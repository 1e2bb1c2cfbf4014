#include "pkg/router/defaults.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <exception>

namespace router {
namespace {

std::string LocalTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return fmt::format("{:%Y/%m/%d - %H:%M:%S}", local);
}

std::string FormatLatency(std::chrono::nanoseconds latency) {
  double ns = static_cast<double>(latency.count());
  if (ns < 1e3) return fmt::format("{}ns", latency.count());
  if (ns < 1e6) return fmt::format("{:.3f}µs", ns / 1e3);
  if (ns < 1e9) return fmt::format("{:.3f}ms", ns / 1e6);
  return fmt::format("{:.3f}s", ns / 1e9);
}

// Each line goes out in one write so that concurrent requests do not interleave.
void WriteLine(std::FILE* out, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

}  // namespace

HandlerFunc ConsoleLogger(std::FILE* out) {
  return [out](Context& c) {
    auto start = std::chrono::steady_clock::now();
    std::string path = c.RawPath();
    if (!c.RawQuery().empty()) path += "?" + c.RawQuery();
    c.Next();
    auto latency = std::chrono::steady_clock::now() - start;
    WriteLine(out, fmt::format("[ROUTER] {} | {:3d} | {:>12} | {:>15} | {:<7} \"{}\"\n", LocalTimestamp(),
                               c.StatusCode(), FormatLatency(latency), c.ClientIP(), c.Method(), path));
  };
}

HandlerFunc Recovery(std::FILE* out) {
  return [out](Context& c) {
    std::string failure;
    try {
      c.Next();
      return;
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown exception";
    }
    WriteLine(out, fmt::format("[Recovery] {} failure recovered: {} {}: {}\n", LocalTimestamp(), c.Method(),
                               c.RawPath(), failure));
    c.Res().body().clear();
    c.Res().erase(http::field::content_type);
    c.AbortWithStatus(500);
  };
}

}  // namespace router
