/*
 * Gathers the process metrics anew at each Collect call from /proc, getrlimit and sysconf, keeping
 * nothing between calls. The readers answer with an empty optional when a source fails, and that
 * absence passes through the unit conversions to AddFamily, which then adds no family. One failed
 * source therefore costs only the metrics derived from it: without the stat fields, the two
 * descriptor metrics are still reported.
 */
#include "internal/middleware/process_metrics.h"

#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace middleware {
namespace {

// The fields of /proc/self/stat that are reported, in their units as read.
struct ProcessStat {
  // The members are filled by position in ReadProcessStat, so their order must match the
  // initialiser there.
  double user_ticks = 0;
  double system_ticks = 0;
  double start_ticks_after_boot = 0;
  double virtual_bytes = 0;
  double resident_pages = 0;
};

// Reads to the end of the stream instead of asking for a size first, since files under /proc
// report a size of zero.
std::optional<std::string> ReadFile(const char* path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes unsigned decimal digits that span the whole text: "12" gives 12, while "", "-1", "12 kB"
// and a value too large for the integer type give nothing.
std::optional<double> ParseNumber(std::string_view text) {
  unsigned long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return static_cast<double>(value);
}

// The command name in parentheses may hold spaces, so the numbered fields are
// counted from the last ')'; the first of them is field 3 (the state).
std::optional<ProcessStat> ReadProcessStat() {
  auto text = ReadFile("/proc/self/stat");
  if (!text) return std::nullopt;
  size_t name_end = text->rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(text->substr(name_end + 1));
  std::vector<std::string> field;
  for (std::string token; fields >> token;) field.push_back(token);
  auto at = [&field](size_t number) -> std::optional<double> {
    // Field 14 is token 11 after the parenthesis. A number below 3 would wrap to a huge index and
    // be refused here too.
    if (number - 3 >= field.size()) return std::nullopt;
    return ParseNumber(field[number - 3]);
  };
  auto utime = at(14), stime = at(15), starttime = at(22), vsize = at(23), rss = at(24);
  // All five or none: one missing or unparsable field drops the CPU, memory and start time metrics
  // together.
  if (!utime || !stime || !starttime || !vsize || !rss) return std::nullopt;
  return ProcessStat{*utime, *stime, *starttime, *vsize, *rss};
}

// Seconds since the epoch at which the machine booted ("btime" of /proc/stat).
std::optional<double> ReadBootTime() {
  std::ifstream in("/proc/stat");
  for (std::string line; std::getline(in, line);) {
    constexpr std::string_view kPrefix = "btime ";
    // The prefix includes the space because ParseNumber accepts nothing but digits.
    if (line.starts_with(kPrefix)) return ParseNumber(std::string_view(line).substr(kPrefix.size()));
  }
  return std::nullopt;
}

std::optional<double> CountOpenFiles() {
  std::error_code ec;
  double count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    ++count;
  }
  // A failed open or step also ends the loop, so without this check a partial count would pass for
  // the total.
  if (ec) return std::nullopt;
  return count;
}

std::optional<double> MaxOpenFiles() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  // The soft limit is the one in force; rlim_max is only the ceiling to which it may be raised.
  return static_cast<double>(limit.rlim_cur);
}

void AddFamily(std::vector<prometheus::MetricFamily>& out, const char* name, const char* help,
               prometheus::MetricType type, std::optional<double> value) {
  if (!value) return;
  prometheus::ClientMetric metric;
  // The value must go into the member that matches the family's type; every type but Counter is
  // stored as a gauge here.
  if (type == prometheus::MetricType::Counter) {
    metric.counter.value = *value;
  } else {
    metric.gauge.value = *value;
  }
  out.push_back({name, help, type, {metric}});
}

}  // namespace

std::vector<prometheus::MetricFamily> ProcessCollector::Collect() const {
  const double ticks_per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
  const double page_size = static_cast<double>(sysconf(_SC_PAGESIZE));
  auto stat = ReadProcessStat();
  auto boot_time = ReadBootTime();

  std::optional<double> cpu_seconds, virtual_bytes, resident_bytes, start_time;
  if (stat) {
    // At 100 ticks per second, 250 user and 50 system ticks give 3 seconds.
    cpu_seconds = (stat->user_ticks + stat->system_ticks) / ticks_per_second;
    virtual_bytes = stat->virtual_bytes;
    resident_bytes = stat->resident_pages * page_size;
    // Needs both sources: booted at 1700000000 and started 5000 ticks later, at 100 per second,
    // gives 1700000050.
    if (boot_time) start_time = *boot_time + stat->start_ticks_after_boot / ticks_per_second;
  }

  using prometheus::MetricType;
  std::vector<prometheus::MetricFamily> families;
  AddFamily(families, "process_cpu_seconds_total", "Total user and system CPU time spent in seconds.",
            MetricType::Counter, cpu_seconds);
  AddFamily(families, "process_max_fds", "Maximum number of open file descriptors.", MetricType::Gauge,
            MaxOpenFiles());
  AddFamily(families, "process_open_fds", "Number of open file descriptors.", MetricType::Gauge,
            CountOpenFiles());
  AddFamily(families, "process_resident_memory_bytes", "Resident memory size in bytes.", MetricType::Gauge,
            resident_bytes);
  AddFamily(families, "process_start_time_seconds", "Start time of the process since unix epoch in seconds.",
            MetricType::Gauge, start_time);
  AddFamily(families, "process_virtual_memory_bytes", "Virtual memory size in bytes.", MetricType::Gauge,
            virtual_bytes);
  return families;
}

}  // namespace middleware
