/*
 * Builds two handlers that call Next in their middle and so wrap the rest of the chain: one times
 * it and logs a line, the other catches what it throws. With the logger placed first, a failure
 * has already become a 500 when control returns to it, so the line is still written and shows that
 * status.
 */
#include "pkg/router/defaults.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <exception>

#include "pkg/batchwriter/standard_stream.h"
#include "pkg/wallclock/wallclock.h"

namespace router {
namespace {

std::string LocalTimestamp() {
  const wallclock::Civil local = wallclock::At(std::time(nullptr));
  return fmt::format("{:04d}/{:02d}/{:02d} - {:02d}:{:02d}:{:02d}", local.year, local.month, local.day, local.hour,
                     local.minute, local.second);
}

// Picks the unit by size: 1204000 ns is below 1e9, so it is divided by 1e6 and printed as
// "1.204ms".
std::string FormatLatency(std::chrono::nanoseconds latency) {
  double ns = static_cast<double>(latency.count());
  if (ns < 1e3) return fmt::format("{}ns", latency.count());
  if (ns < 1e6) return fmt::format("{:.3f}µs", ns / 1e3);
  if (ns < 1e9) return fmt::format("{:.3f}ms", ns / 1e6);
  return fmt::format("{:.3f}s", ns / 1e9);
}

// A recovered failure is rare: its line goes out at once, in one write(2).
void WriteLine(std::FILE* out, const std::string& line) { batchwriter::WriteAll(fileno(out), line); }

}  // namespace

HandlerFunc ConsoleLogger(std::FILE* out) {
  return [stream = batchwriter::StandardStream(fileno(out))](Context& c) {
    auto start = std::chrono::steady_clock::now();
    std::string path = c.RawPath();
    if (!c.RawQuery().empty()) path += "?" + c.RawQuery();
    c.Next();
    auto latency = std::chrono::steady_clock::now() - start;
    stream->Write(fmt::format("[ROUTER] {} | {:3d} | {:>12} | {:>15} | {:<7} \"{}\"\n", LocalTimestamp(),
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
      // Copied, because the exception object may be gone once the catch block ends.
      failure = e.what();
    } catch (...) {
      failure = "unknown exception";
    }
    WriteLine(out, fmt::format("[Recovery] {} failure recovered: {} {}: {}\n", LocalTimestamp(), c.Method(),
                               c.RawPath(), failure));
    // The handler may have filled in part of a reply before it threw; none of that body may go out
    // with the 500.
    c.Res().body().clear();
    c.Res().erase(http::field::content_type);
    c.AbortWithStatus(500);
  };
}

}  // namespace router
