/*
 * Checks the request metrics, the GET /metrics handler, a server's scrape source and the process
 * collector by the text or values they yield. Most cases run a handler chain on a hand-made
 * context through Exchange; the routing fixture sends its requests through a real engine instead,
 * so that routes are matched. The registry lasts for the whole process and nothing here resets it,
 * so each test counts under paths of its own and compares exact totals. Only the routing test may
 * produce unrouted requests, as it expects exact counts for that shared label.
 */
#include "internal/middleware/metrics.h"
#include "internal/middleware/process_metrics.h"
#include "internal/middleware/server_metrics.h"
#include "pkg/json/utf8.h"
#include "pkg/router/engine.h"
#include "pkg/router/server.h"

#include <gtest/gtest.h>
#include <prometheus/text_serializer.h>
#include <unistd.h>
#include <zlib.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace middleware {
namespace {

namespace http = router::http;

const std::string kId = "01HXZ3K9Q7M2V8N4B6C1D5E0FA";  // 26 bytes, like every identifier

// Runs one request through a handler chain, as a request of the route
// `route`, and keeps its context.
struct Exchange {
  // The whole chain runs inside the constructor, so a temporary Exchange is enough to count one
  // request. A named one is needed only where the response is read afterwards.
  Exchange(http::verb method, std::string target, std::string_view route, router::HandlersChain chain,
           std::vector<std::pair<std::string, std::string>> headers = {})
      : handlers(std::move(chain)), context(MakeRequest(method, target, headers), "192.0.2.1") {
    // No engine matches the target here, so the route is given by hand. The metrics middleware
    // reads it once the rest of the chain has returned, and an empty one would count as unrouted.
    context.SetFullPath(route);
    // The context gets the address of this object's own member, not of the constructor's
    // parameter, which is gone once the constructor returns.
    context.SetHandlers(&handlers);
    context.Next();
  }

  static router::Request MakeRequest(http::verb method, const std::string& target,
                                     const std::vector<std::pair<std::string, std::string>>& headers) {
    // The version 11 stands for HTTP/1.1.
    router::Request req(method, target, 11);
    for (const auto& [name, value] : headers) req.set(name, value);
    return req;
  }

  // Declared ahead of the context so that it is filled first and destroyed last: the chain exists
  // for as long as the context that was pointed at it.
  router::HandlersChain handlers;
  router::Context context;
};

// A last handler for a chain: it writes the status with a one-byte body and does not call Next.
router::HandlerFunc Answer(int status) {
  return [status](router::Context& c) { c.Data(status, "text/plain", "x"); };
}

// Serializes the registry alone. The process metrics and the scrape sources are not in this text;
// tests of those go through MetricsHandler.
std::string RegistryText() { return prometheus::TextSerializer().Serialize(MetricsRegistry().Collect()); }

std::string Inflate(const std::string& compressed) {
  z_stream stream{};
  // 15 is zlib's largest window and the added 16 makes it accept the gzip wrapping only, so a bare
  // zlib stream fails here instead of passing for gzip.
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  char buffer[4096];
  int rc = Z_OK;
  // Each round offers an empty buffer and keeps just the part that was filled: 10000 bytes of text
  // come out as 4096, 4096 and 1808. A truncated stream ends the loop too, since inflate reports
  // an error once it can make no progress, and the check after the loop then fails.
  while (rc == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    rc = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  EXPECT_EQ(rc, Z_STREAM_END) << "not a complete gzip stream";
  return out;
}

TEST(MetricsMiddleware, CountsUnderMethodRouteAndFinalStatus) {
  // The id stands in both the path and the query, so a label made from the target instead of the
  // route would not match the lines expected below.
  const std::string target = "/metrics-count/" + kId + "/revert?page=" + kId;
  const std::string_view route = "/metrics-count/:id/revert";
  Exchange(http::verb::delete_, target, route, {MetricsMiddleware(), Answer(404)});
  Exchange(http::verb::delete_, target, route, {MetricsMiddleware(), Answer(404)});
  Exchange(http::verb::delete_, target, route, {MetricsMiddleware(), Answer(201)});
  // The handler writes no response at all; the request still counts, under the context's initial
  // status of 200.
  Exchange(http::verb::get, "/metrics-count/unwritten", "/metrics-count/unwritten",
           {MetricsMiddleware(), [](router::Context&) {}});

  std::string text = RegistryText();
  EXPECT_NE(text.find("http_requests_total{method=\"DELETE\",path=\"/metrics-count/:id/revert\",status=\"404\"} 2\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("http_requests_total{method=\"DELETE\",path=\"/metrics-count/:id/revert\",status=\"201\"} 1\n"),
            std::string::npos);
  EXPECT_NE(text.find("http_requests_total{method=\"GET\",path=\"/metrics-count/unwritten\",status=\"200\"} 1\n"),
            std::string::npos);
  EXPECT_NE(text.find("http_request_duration_seconds_count{method=\"DELETE\",path=\"/metrics-count/:id/revert\","
                      "status=\"404\"} 2\n"),
            std::string::npos);
  const std::string bucket =
      "http_request_duration_seconds_bucket{method=\"DELETE\",path=\"/metrics-count/:id/revert\",status=\"404\",le=";
  // Which bucket a request falls in depends on its speed, so the finite bounds are only looked
  // for, without their counts. The +Inf bucket holds every observation and must therefore be
  // exactly 2.
  for (const char* bound : {"0.005", "0.01", "0.025", "0.05", "0.1", "0.25", "0.5", "1", "2.5", "5", "10"}) {
    EXPECT_NE(text.find(bucket + "\"" + bound + "\"}"), std::string::npos) << bound;
  }
  EXPECT_NE(text.find(bucket + "\"+Inf\"} 2\n"), std::string::npos);
}

TEST(MetricsMiddleware, CountsEveryRequestOfConcurrentThreads) {
  constexpr int kThreads = 8;
  constexpr int kRequestsEach = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The threads also race to create the series: several can miss the same key at once, and all
    // must still end up incrementing the same counter. A lost or doubled series would show as a
    // wrong total.
    threads.emplace_back([t] {
      for (int i = 0; i < kRequestsEach; ++i) {
        // Even threads start with 200 and odd ones with 201, then alternate, so both series are in
        // use at the same time. With 250 requests a thread sends 125 of each.
        Exchange(http::verb::get, "/metrics-concurrent/" + kId, "/metrics-concurrent/:id",
                 {MetricsMiddleware(), Answer(200 + (i + t) % 2)});
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::string text = RegistryText();
  // 8 * 250 / 2 = 1000 for each status. The even split holds as long as the thread count or the
  // requests per thread is even.
  const int each_status = kThreads * kRequestsEach / 2;
  for (const char* status : {"200", "201"}) {
    EXPECT_NE(text.find("http_requests_total{method=\"GET\",path=\"/metrics-concurrent/:id\",status=\"" +
                        std::string(status) + "\"} " + std::to_string(each_status) + "\n"),
              std::string::npos)
        << status << "\n"
        << text;
  }
}

TEST(MetricsMiddleware, RegistersBothFamiliesWithTheirHelpTexts) {
  // Gives both families a series before the text is made, so that the test does not depend on
  // others having run.
  Exchange(http::verb::get, "/metrics-help", "/metrics-help", {MetricsMiddleware(), Answer(200)});
  std::string text = RegistryText();
  EXPECT_NE(text.find("# HELP http_requests_total Total number of HTTP requests\n# TYPE http_requests_total counter\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("# HELP http_request_duration_seconds HTTP request duration in seconds\n"
                      "# TYPE http_request_duration_seconds histogram\n"),
            std::string::npos);
}

// The exposition lines of http_requests_total whose labels hold `part`.
std::vector<std::string> CounterLines(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The match with the prefix is anchored at the start of the line, which leaves out the HELP
    // and TYPE lines and the histogram's. The part is sought in the whole line, so it may include
    // the sample's value.
    if (line.rfind("http_requests_total{", 0) == 0 && line.find(part) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

bool IsUtf8(const std::string& text) {
  for (size_t pos = 0; pos < text.size();) {
    // The position moves on by the decoded size, and an invalid sequence returns before its size
    // is used. An empty text counts as valid.
    const json::utf8::Rune rune = json::utf8::Decode(text, pos);
    if (!rune.valid) return false;
    pos += rune.size;
  }
  return true;
}

// In the service's shape: the metrics middleware ahead of every route, one
// route with an id, one behind a guard that admits the token "ok", and a
// static folder with one file.
class MetricsRoutingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(docs_);
    // The temporary stream closes at the end of this statement, so the file is complete before any
    // request asks for it.
    std::ofstream(docs_ / "index.html") << "<p>docs</p>";
    engine_.Use(MetricsMiddleware());
    engine_.GET("/metrics-routed/:id", Answer(200));
    // Without the Abort a refused request could still reach the route's handler and its 200. The
    // middleware ahead of the guard sees the 401 either way.
    auto guarded = engine_.Group("metrics-guarded", [](router::Context& c) {
      if (c.Header("Authorization") == "Bearer ok") return c.Next();
      c.Data(401, "application/json", "{}");
      c.Abort();
    });
    guarded.GET("/:id", Answer(200));
    engine_.Static("/metrics-docs", docs_);
  }
  void TearDown() override { std::filesystem::remove_all(docs_); }

  // Takes the method as text because http::verb has no value for a made-up one such as FOO7. An
  // empty authorization sends no header at all.
  int Run(const std::string& method, const std::string& target, const std::string& authorization = "") {
    router::Request request;
    request.method_string(method);
    request.target(target);
    request.version(11);
    if (!authorization.empty()) request.set(http::field::authorization, authorization);
    router::Context c(std::move(request), "192.0.2.1");
    engine_.Handle(c);
    return c.StatusCode();
  }

  // The process id keeps test processes that run at the same time from sharing the folder, which
  // TearDown deletes.
  std::filesystem::path docs_ = std::filesystem::temp_directory_path() / ("metrics-docs-" + std::to_string(getpid()));
  router::Engine engine_;
};

// Paths that nobody serves, any spelling of a file under the static folder,
// any id text (of any length, with or without a token the guard admits, in
// bytes that are no UTF-8) and made-up methods add no series however many of
// them arrive: a routed request counts under its route's pattern.
TEST_F(MetricsRoutingTest, RequestsShareTheLabelsOfTheRoutes) {
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(Run("GET", "/metrics-nowhere-" + n), 404);
    EXPECT_EQ(Run("GET", "/metrics-docs/missing-" + n + ".html"), 404);
    // The path fits a route but the method does not, so nothing matches and both labels fall back:
    // OTHER and (unrouted).
    EXPECT_EQ(Run("FOO" + n, "/metrics-routed/" + n), 404);
    EXPECT_EQ(Run("GET", "/metrics-guarded/notaulid-x" + n), 401);
    EXPECT_EQ(Run("GET", "/metrics-guarded/notaulid-x" + n, "Bearer ok"), 200);
    // With n = 7 the path is /metrics-docs/7/../index.html, which resolves to the one file there
    // is and is served, under the folder's pattern.
    EXPECT_EQ(Run("GET", "/metrics-docs/" + n + "/../index.html"), 200);
  }
  EXPECT_EQ(Run("GET", "/metrics-docs/index.html"), 200);
  EXPECT_EQ(Run("GET", "/metrics-routed/" + kId), 200);
  EXPECT_EQ(Run("GET", "/metrics-routed/short"), 200);
  // The escapes decode to the bytes C3 28: C3 opens a two-byte sequence that 28 cannot continue,
  // so the id is not UTF-8. Copied into a label, it would spoil the whole exposition.
  EXPECT_EQ(Run("GET", "/metrics-routed/pct%C3%28"), 200);

  const std::string text = RegistryText();
  EXPECT_TRUE(IsUtf8(text));
  for (const char* part : {"metrics-nowhere", "missing-", "FOO", "index.html", "notaulid", "short", "pct"}) {
    EXPECT_TRUE(CounterLines(text, part).empty()) << part << "\n" << text;
  }
  // One line for GET and one for OTHER, both with status 404.
  EXPECT_EQ(CounterLines(text, "path=\"(unrouted)\"").size(), 2u) << text;
  // The folder's 201 is 200 from the loop plus the plain index.html request, and the 3 are the
  // requests with the full, short and percent-encoded ids. The first two literals need the x
  // delimiter because the text itself contains a parenthesis followed by a quote, which would end
  // a plain raw string.
  for (const char* hit : {R"x({method="GET",path="(unrouted)",status="404"} 200)x",
                          R"x({method="OTHER",path="(unrouted)",status="404"} 200)x",
                          R"({method="GET",path="/metrics-docs/*filepath",status="404"} 200)",
                          R"({method="GET",path="/metrics-docs/*filepath",status="200"} 201)",
                          R"({method="GET",path="/metrics-guarded/:id",status="401"} 200)",
                          R"({method="GET",path="/metrics-guarded/:id",status="200"} 200)",
                          R"({method="GET",path="/metrics-routed/:id",status="200"} 3)"}) {
    EXPECT_EQ(CounterLines(text, hit).size(), 1u) << hit << "\n" << text;
  }
}

TEST(MetricsHandler, ServesTextFormatWithProcessMetrics) {
  Exchange counted(http::verb::get, "/metrics-exposition/plain", "/metrics-exposition/plain",
                   {MetricsMiddleware(), Answer(200)});
  // This chain has no metrics middleware, so the scrape does not count itself.
  Exchange scrape(http::verb::get, "/metrics", "/metrics", {MetricsHandler()});
  router::Response& res = scrape.context.Res();

  EXPECT_EQ(res.result_int(), 200u);
  EXPECT_EQ(res[http::field::content_type], "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(res.count(http::field::content_encoding), 0u);
  EXPECT_NE(res.body().find("path=\"/metrics-exposition/plain\""), std::string::npos) << res.body();
  for (const char* name : {"process_cpu_seconds_total", "process_resident_memory_bytes", "process_virtual_memory_bytes",
                           "process_open_fds", "process_max_fds", "process_start_time_seconds"}) {
    // The line break in front and the space behind make the name match whole, at the start of a
    // TYPE line.
    EXPECT_NE(res.body().find(std::string("\n# TYPE ") + name + " "), std::string::npos) << name;
  }
}

TEST(MetricsHandler, CompressesWhenTheClientAcceptsGzip) {
  // The accepted forms cover letter case, a weight and stray spaces in a list. The others cover a
  // weight of zero, which refuses gzip, a longer word that merely begins with it, and an empty
  // header.
  struct Case {
    std::string accept_encoding;
    bool gzip;
  } cases[] = {
      {"gzip", true},
      {"deflate, GZip;q=0.8", true},
      {" br ,gzip", true},
      {"gzip;q=0", false},
      {"deflate, br", false},
      {"gzipped", false},
      {"", false},
  };
  Exchange counted(http::verb::get, "/metrics-exposition/gzip", "/metrics-exposition/gzip",
                   {MetricsMiddleware(), Answer(200)});
  for (const auto& c : cases) {
    Exchange scrape(http::verb::get, "/metrics", "/metrics", {MetricsHandler()},
                    {{"Accept-Encoding", c.accept_encoding}});
    router::Response& res = scrape.context.Res();
    ASSERT_EQ(res.result_int(), 200u) << c.accept_encoding;
    EXPECT_EQ(res[http::field::content_type], "text/plain; version=0.0.4; charset=utf-8");
    std::string text = res.body();
    if (c.gzip) {
      EXPECT_EQ(res[http::field::content_encoding], "gzip") << c.accept_encoding;
      // From here on both kinds of answer hold plain text and pass the same checks.
      text = Inflate(res.body());
    } else {
      EXPECT_EQ(res.count(http::field::content_encoding), 0u) << c.accept_encoding;
    }
    EXPECT_NE(text.find("path=\"/metrics-exposition/gzip\""), std::string::npos) << c.accept_encoding;
    EXPECT_NE(text.find("\nprocess_resident_memory_bytes "), std::string::npos) << c.accept_encoding;
  }
}

// A server's series are served while its registration lives, and never after.
TEST(MetricsHandler, ServesAServersSeriesWhileItIsWatched) {
  // Returns a copy of the body, since the exchange that owns it ends with the call.
  auto scrape = [] {
    Exchange exchange(http::verb::get, "/metrics", "/metrics", {MetricsHandler()});
    return exchange.context.Res().body();
  };
  router::Engine engine;
  router::ServerOptions options;
  options.io_threads = 1;
  router::Server server(engine, options);
  // Declared after the server, so that it is destroyed first even if the test leaves early. The
  // server is never started here, which is why each sample reads 0.
  auto watched = WatchServer(server);
  const std::string text = scrape();
  for (const char* sample : {"\nhttp_open_connections 0\n", "\nhttp_worker_pool_busy_workers 0\n",
                             "\nhttp_worker_pool_queued_requests 0\n", "\nhttp_worker_pool_refused_requests_total 0\n",
                             "\n# TYPE http_worker_pool_refused_requests_total counter\n"}) {
    EXPECT_NE(text.find(sample), std::string::npos) << sample << text;
  }
  watched.reset();
  EXPECT_EQ(scrape().find("http_worker_pool"), std::string::npos);
}

// Gives nothing when the family is absent or does not hold exactly one sample. Any type other than
// a counter is read as a gauge.
std::optional<double> Value(const std::vector<prometheus::MetricFamily>& families, const std::string& name) {
  for (const auto& family : families) {
    if (family.name != name || family.metric.size() != 1) continue;
    const auto& metric = family.metric.front();
    return family.type == prometheus::MetricType::Counter ? metric.counter.value : metric.gauge.value;
  }
  return std::nullopt;
}

TEST(ProcessCollector, ReadsPlausibleValuesOfThisProcess) {
  auto families = ProcessCollector().Collect();
  auto resident = Value(families, "process_resident_memory_bytes");
  auto virtual_bytes = Value(families, "process_virtual_memory_bytes");
  auto open = Value(families, "process_open_fds");
  auto max = Value(families, "process_max_fds");
  auto start = Value(families, "process_start_time_seconds");
  auto cpu = Value(families, "process_cpu_seconds_total");
  // Stops the test before the values below are dereferenced.
  ASSERT_TRUE(resident && virtual_bytes && open && max && start && cpu);

  EXPECT_GT(*resident, 0);
  EXPECT_GE(*virtual_bytes, *resident);
  EXPECT_GE(*open, 1);  // at least the one listing /proc/self/fd
  EXPECT_GE(*max, *open);
  EXPECT_GE(*cpu, 0);
  double now = static_cast<double>(std::time(nullptr));
  // The clock is read in whole seconds, so a start within the current second can lie above it; the
  // extra second allows for that.
  EXPECT_LE(*start, now + 1);
  EXPECT_GT(*start, now - 24 * 3600) << "this test process started long ago?";
}

}  // namespace
}  // namespace middleware
