/*
 * Answers a scrape with the metrics text, gzipped when the request accepts it. Exposition gathers
 * the registry's families, then those of the process, store and work collectors and of the
 * registered scrape sources, and serializes them sorted by name. MetricsHandler builds that text
 * for each request before it chooses the encoding.
 */
#include "internal/middleware/gzip.h"
#include "internal/middleware/metrics.h"
#include "internal/middleware/process_metrics.h"
#include "internal/middleware/scrape_sources.h"
#include "internal/middleware/store_metrics.h"
#include "internal/middleware/work_metrics.h"
#include "pkg/router/text.h"

#include <prometheus/text_serializer.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <vector>

namespace middleware {
namespace {

constexpr std::string_view kTextFormat = "text/plain; version=0.0.4; charset=utf-8";

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // Given both ends, std::equal also compares lengths, so "gzipped" is no match; unsigned char
  // keeps std::tolower defined for bytes above 127.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

// True when one entry of the comma-separated list has the coding "gzip"
// without a weight of zero ("gzip;q=0" refuses it).
bool AcceptsGzip(std::string_view accept_encoding) {
  // For "br, GZIP;q=0.5" the first pass skips "br"; the second matches "GZIP", reads 0.5 and
  // returns true.
  while (!accept_encoding.empty()) {
    size_t comma = accept_encoding.find(',');
    std::string_view entry = accept_encoding.substr(0, comma);
    // Without the npos case, npos + 1 would wrap to 0 and the last entry would be read again
    // without end.
    accept_encoding = comma == std::string_view::npos ? std::string_view() : accept_encoding.substr(comma + 1);

    size_t semicolon = entry.find(';');
    if (!EqualsIgnoringCase(router::TrimSpaces(entry.substr(0, semicolon)), "gzip")) continue;
    if (semicolon == std::string_view::npos) return true;
    std::string_view weight = router::TrimSpaces(entry.substr(semicolon + 1));
    if (!weight.starts_with("q=")) return true;
    weight.remove_prefix(2);
    // std::from_chars leaves this 1 when it finds no number, so an unreadable weight counts as
    // acceptance.
    double q = 1;
    std::from_chars(weight.data(), weight.data() + weight.size(), q);
    if (q > 0) return true;
  }
  return false;
}

std::string Exposition() {
  std::vector<prometheus::MetricFamily> families = MetricsRegistry().Collect();
  auto append = [&families](std::vector<prometheus::MetricFamily> more) {
    for (auto& family : more) families.push_back(std::move(family));
  };
  append(ProcessCollector().Collect());
  append(StoreCollector().Collect());
  append(WorkCollector().Collect());
  append(CollectScrapeSources());
  // Stable, so families of equal name keep the order they were gathered in.
  std::stable_sort(families.begin(), families.end(),
                   [](const auto& a, const auto& b) { return a.name < b.name; });
  return prometheus::TextSerializer().Serialize(families);
}

}  // namespace

router::HandlerFunc MetricsHandler() {
  return [](router::Context& c) {
    std::string text = Exposition();
    // Set before the branch, because the plain reply depends on the request header as much as the
    // gzipped one.
    c.AddHeader("Vary", "Accept-Encoding");
    if (!AcceptsGzip(c.Header("Accept-Encoding"))) {
      c.Data(200, kTextFormat, std::move(text));
      return;
    }
    auto compressed = Gzip(text);
    if (!compressed) {
      c.AddError("metrics exposition: " + compressed.message());
      c.Data(500, "text/plain; charset=utf-8", "metrics exposition: " + compressed.message());
      return;
    }
    c.Data(200, kTextFormat, std::move(*compressed));
    c.SetHeader("Content-Encoding", "gzip");
  };
}

}  // namespace middleware
