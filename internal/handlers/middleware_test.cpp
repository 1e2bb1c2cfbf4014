/*
 * Runs the middlewares without a server and checks what they leave behind. An Exchange builds a
 * request, sends it through a handler chain inside its constructor and keeps the context, so a
 * test can read the finished reply straight after construction. Log lines are caught by a
 * RecordingLogger and the recovery report by a string stream. The checks go from CORS headers and
 * the reading of allowed origins to the request log and escaping exceptions.
 */
#include "internal/handlers/allowed_origins.h"
#include "internal/handlers/cors.h"
#include "internal/handlers/recovery.h"
#include "internal/handlers/request_logger.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace handlers {
namespace {

namespace http = router::http;

// Keeps every line written to it.
class RecordingLogger : public logger::StructuredLogger {
 public:
  struct Line {
    logger::Level level;
    std::string message;
    logger::Fields fields;
  };

  // Copies the message, since a string_view may not outlive the call, and drops the location. No
  // lock guards the list, so one instance serves one thread.
  void Write(logger::Level level, std::string_view msg, const logger::Fields& fields,
             const logger::Location&) override {
    lines.push_back({level, std::string(msg), fields});
  }

  std::vector<Line> lines;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// Runs one request through a handler chain and keeps its context.
struct Exchange {
  Exchange(http::verb method, std::string target, router::HandlersChain chain, const Headers& headers = {})
      : handlers(std::move(chain)), context(MakeRequest(method, target, headers), "192.0.2.1") {
    context.SetHandlers(&handlers);
    context.Next();
  }

  static router::Request MakeRequest(http::verb method, const std::string& target, const Headers& headers) {
    router::Request req(method, target, 11);
    for (const auto& [name, value] : headers) req.insert(name, value);
    return req;
  }

  router::Response& Res() { return context.Res(); }

  router::HandlersChain handlers;
  router::Context context;
};

router::HandlerFunc Answer(int status, std::string body = "reply") {
  return [status, body](router::Context& c) { c.Data(status, "application/json; charset=utf-8", body); };
}

const std::string kAllowHeaders =
    "Content-Type, Content-Length, Accept-Encoding, X-CSRF-Token, Authorization, accept, origin, Cache-Control, "
    "X-Requested-With";

// Counts the origin header before reading it: the index operator gives just the first field of a
// name, so a second, conflicting one would otherwise go unnoticed.
void ExpectCorsHeaders(router::Response& res) {
  EXPECT_EQ(res.count("Access-Control-Allow-Origin"), 1u);
  EXPECT_EQ(res["Access-Control-Allow-Origin"], "*");
  EXPECT_EQ(res["Access-Control-Allow-Credentials"], "true");
  EXPECT_EQ(res["Access-Control-Allow-Headers"], kAllowHeaders);
  EXPECT_EQ(res["Access-Control-Allow-Methods"], "POST, OPTIONS, GET, PUT, DELETE, PATCH");
}

// The middleware must end the chain itself: a handler that still ran after it would set `reached`.
TEST(CORSMiddleware, AnswersPreflightWith204WithoutReachingLaterHandlers) {
  bool reached = false;
  Exchange x(http::verb::options, "/anything/at/all", {CORSMiddleware(), [&](router::Context&) { reached = true; }});
  EXPECT_FALSE(reached);
  EXPECT_TRUE(x.context.IsAborted());
  EXPECT_EQ(x.Res().result_int(), 204u);
  EXPECT_TRUE(x.Res().body().empty());
  ExpectCorsHeaders(x.Res());
}

// The first handler sets an origin header before the middleware runs, so a middleware that added
// its own instead of replacing it would leave two, and the count in ExpectCorsHeaders would fail.
// The 404 shows that error replies carry the headers too.
TEST(CORSMiddleware, MarksOtherRepliesShareableReplacingEarlierValues) {
  auto earlier = [](router::Context& c) {
    c.SetHeader("Access-Control-Allow-Origin", "https://old.example");
    c.Next();
  };
  Exchange x(http::verb::get, "/ping", {earlier, CORSMiddleware(), Answer(404, "404 page not found")});
  EXPECT_EQ(x.Res().result_int(), 404u);
  EXPECT_EQ(x.Res().body(), "404 page not found");
  ExpectCorsHeaders(x.Res());
}

// The Access-Control-* headers of a reply, by name.
std::map<std::string, std::string> SharingHeaders(router::Response& res) {
  std::map<std::string, std::string> found;
  for (const auto& field : res) {
    const std::string name(field.name_string());
    if (name.starts_with("Access-Control-")) found[name] = std::string(field.value());
  }
  return found;
}

// Gives one element for each Vary field and does not split comma lists, so comparing with a list
// of just "Origin" demands a single field holding that name alone.
std::vector<std::string> VaryValues(router::Response& res) {
  std::vector<std::string> values;
  for (const auto& field : res) {
    if (field.name() == http::field::vary) values.emplace_back(field.value());
  }
  return values;
}

TEST(CORSMiddleware, WithAllowedOriginsSharesOnlyWithThoseOrigins) {
  const std::vector<std::string> allowed = {"https://app.example", "http://127.0.0.1:3000"};
  const std::map<std::string, std::string> none;
  auto shared_with = [](const std::string& origin) {
    return std::map<std::string, std::string>{
        {"Access-Control-Allow-Origin", origin},
        {"Access-Control-Allow-Credentials", "true"},
        {"Access-Control-Allow-Headers", kAllowHeaders},
        {"Access-Control-Allow-Methods", "POST, OPTIONS, GET, PUT, DELETE, PATCH"},
    };
  };
  // The near misses show that the whole origin must match: one begins with a listed origin and
  // goes on, another only adds a slash, and neither gets any sharing header.
  const struct {
    http::verb method;
    Headers headers;
    std::map<std::string, std::string> sharing;
  } cases[] = {
      {http::verb::post, {{"Origin", "https://app.example"}}, shared_with("https://app.example")},
      {http::verb::options, {{"Origin", "http://127.0.0.1:3000"}}, shared_with("http://127.0.0.1:3000")},
      {http::verb::post, {{"Origin", "https://evil.example"}}, none},
      {http::verb::options, {{"Origin", "https://evil.example"}}, none},
      {http::verb::get, {{"Origin", "https://app.example.evil.example"}}, none},
      {http::verb::get, {{"Origin", "https://app.example/"}}, none},
      {http::verb::get, {{"Origin", "null"}}, none},
      {http::verb::get, {}, none},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(http::to_string(c.method)) + " " +
                             (c.headers.empty() ? "without Origin" : c.headers[0].second);
    bool reached = false;
    Exchange x(c.method, "/login", {CORSMiddleware(allowed), [&](router::Context& ctx) {
                                      reached = true;
                                      ctx.Data(200, "application/json; charset=utf-8", "{}");
                                    }},
               c.headers);
    EXPECT_EQ(SharingHeaders(x.Res()), c.sharing) << what;
    // Vary is expected in each case, even without an Origin header: the reply depends on the
    // origin, and a shared cache must not hand one origin's reply to another.
    EXPECT_EQ(VaryValues(x.Res()), std::vector<std::string>{"Origin"}) << what;
    // Being unlisted withholds headers, not service: a POST from an unlisted origin still reaches
    // the handler and gets 200, and its preflight still gets 204.
    const bool preflight = c.method == http::verb::options;
    EXPECT_EQ(reached, !preflight) << what;
    EXPECT_EQ(x.Res().result_int(), preflight ? 204u : 200u) << what;
  }
}

TEST(CORSMiddleware, WithoutAllowedOriginsEveryOriginGetsTheWildcard) {
  Exchange x(http::verb::post, "/login", {CORSMiddleware(), Answer(200)}, {{"Origin", "https://evil.example"}});
  ExpectCorsHeaders(x.Res());
  EXPECT_TRUE(VaryValues(x.Res()).empty());
}

// A missing setting, a null and an empty list all read as an empty list without an error. Scheme
// and host are lowered; ports and a bracketed IPv6 address pass unchanged.
TEST(AllowedOrigins, ReadsAListOfOriginsInLowerCase) {
  const struct {
    std::optional<config::Value> value;
    std::vector<std::string> want;
  } cases[] = {
      {std::nullopt, {}},
      {config::Value(nullptr), {}},
      {config::Value::array(), {}},
      {config::Value{"HTTPS://App.Example", "http://127.0.0.1:3000", "http://[::1]:8080"},
       {"https://app.example", "http://127.0.0.1:3000", "http://[::1]:8080"}},
  };
  for (const auto& c : cases) {
    auto origins = AllowedOriginsFrom(c.value);
    ASSERT_TRUE(origins.ok()) << origins.message();
    EXPECT_EQ(*origins, c.want);
  }
}

// One bad entry refuses the whole list, even after a good one, as in the second row, and the
// message quotes just the bad entry.
TEST(AllowedOrigins, RefusesWhatNoOriginHeaderCouldMatch) {
  const std::string kind = " is not an origin (http:// or https://, a host, an optional port)";
  // Parentheses build a lone string, which is refused for not being a list; braces build a list
  // with that string in it. The last row holds a number, which the message prints without quotes.
  const std::pair<config::Value, std::string> cases[] = {
      {config::Value("https://app.example"), R"(cors.allowed_origins: must be a list of origins, not "https://app.example")"},
      {config::Value{"https://app.example", "https://app.example/"}, R"(cors.allowed_origins: "https://app.example/")" + kind},
      {config::Value{"https://app.example/console"}, R"(cors.allowed_origins: "https://app.example/console")" + kind},
      {config::Value{"*"}, R"(cors.allowed_origins: "*")" + kind},
      {config::Value{"null"}, R"(cors.allowed_origins: "null")" + kind},
      {config::Value{"app.example"}, R"(cors.allowed_origins: "app.example")" + kind},
      {config::Value{"ftp://app.example"}, R"(cors.allowed_origins: "ftp://app.example")" + kind},
      {config::Value{"https://"}, R"(cors.allowed_origins: "https://")" + kind},
      {config::Value{"https://user@app.example"}, R"(cors.allowed_origins: "https://user@app.example")" + kind},
      {config::Value::array({8080}), "cors.allowed_origins: 8080" + kind},
  };
  for (const auto& [value, message] : cases) {
    auto origins = AllowedOriginsFrom(value);
    ASSERT_FALSE(origins.ok()) << value.dump();
    EXPECT_EQ(origins.message(), message);
  }
}

// The rows probe both sides of the limits: 301 is still logged as a success, 400 and 499 as client
// errors, and 500 as a server error.
TEST(RequestLoggerMiddleware, ChoosesLevelAndMessageByStatus) {
  struct Case {
    int status;
    logger::Level level;
    std::string message;
  } cases[] = {
      {200, logger::Level::Info, "Request Success"}, {204, logger::Level::Info, "Request Success"},
      {301, logger::Level::Info, "Request Success"}, {400, logger::Level::Warn, "Client Error"},
      {401, logger::Level::Warn, "Client Error"},    {499, logger::Level::Warn, "Client Error"},
      {500, logger::Level::Error, "Server Error"},   {503, logger::Level::Error, "Server Error"},
  };
  for (const auto& c : cases) {
    auto log = std::make_shared<RecordingLogger>();
    Exchange(http::verb::get, "/x", {RequestLoggerMiddleware(log), Answer(c.status)});
    ASSERT_EQ(log->lines.size(), 1u) << c.status;
    EXPECT_EQ(log->lines[0].level, c.level) << c.status;
    EXPECT_EQ(log->lines[0].message, c.message) << c.status;
    EXPECT_EQ(std::get<int64_t>(log->lines[0].fields[0].value), c.status);
  }
}

// Recorded failures replace the summary line: two AddError calls give two lines, not three, and
// both are Error although a plain 400 would be logged as Warn.
TEST(RequestLoggerMiddleware, WritesOneErrorLinePerRecordedFailure) {
  auto log = std::make_shared<RecordingLogger>();
  auto failing = [](router::Context& c) {
    c.AddError("Key: 'CreateProvinceRequest.Name' Error:Field validation for 'Name' failed on the 'required' tag");
    c.AddError("encode reply: invalid value");
    c.Data(400, "application/json; charset=utf-8", "{}");
  };
  Exchange(http::verb::post, "/master-data/provinces/", {RequestLoggerMiddleware(log), failing});

  ASSERT_EQ(log->lines.size(), 2u);
  EXPECT_EQ(log->lines[0].message,
            "Key: 'CreateProvinceRequest.Name' Error:Field validation for 'Name' failed on the 'required' tag");
  EXPECT_EQ(log->lines[1].message, "encode reply: invalid value");
  // Both lines show 400 although the failures were recorded before the handler wrote its reply, so
  // the logger must write after the rest of the chain has returned.
  for (const auto& line : log->lines) {
    EXPECT_EQ(line.level, logger::Level::Error);
    ASSERT_EQ(line.fields.size(), 7u);
    EXPECT_EQ(std::get<int64_t>(line.fields[0].value), 400);
  }
}

// The order is part of what is checked, as the other logger tests read fields by index: 0 for the
// status, 3 for the query, 4 for the address, 6 for the agent.
TEST(RequestLoggerMiddleware, WritesTheSevenFieldsInOrder) {
  auto log = std::make_shared<RecordingLogger>();
  Exchange(http::verb::post, "/master-data/cities/list?start=0&length=10",
           {RequestLoggerMiddleware(log), Answer(201)},
           {{"User-Agent", "curl/8.5.0"}, {"X-Forwarded-For", "203.0.113.5, 10.0.0.1"}});

  ASSERT_EQ(log->lines.size(), 1u);
  const logger::Fields& f = log->lines[0].fields;
  ASSERT_EQ(f.size(), 7u);
  std::vector<std::string> keys;
  for (const auto& field : f) keys.push_back(field.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "method", "path", "query", "ip", "latency", "user-agent"}));
  EXPECT_EQ(std::get<int64_t>(f[0].value), 201);
  EXPECT_EQ(std::get<std::string>(f[1].value), "POST");
  EXPECT_EQ(std::get<std::string>(f[2].value), "/master-data/cities/list");
  EXPECT_EQ(std::get<std::string>(f[3].value), "start=0&length=10");
  EXPECT_EQ(std::get<std::string>(f[4].value), "203.0.113.5");
  EXPECT_GE(std::get<std::chrono::nanoseconds>(f[5].value).count(), 0);
  EXPECT_EQ(std::get<std::string>(f[6].value), "curl/8.5.0");
}

// A handler that writes nothing is logged as 200. A missing query or agent gives an empty string,
// not a missing field, so the indexes stay the same, and the address falls back to the peer's.
TEST(RequestLoggerMiddleware, UnwrittenReplyWithoutQueryOrAgentLogsDefaults) {
  auto log = std::make_shared<RecordingLogger>();
  Exchange(http::verb::get, "/ping", {RequestLoggerMiddleware(log), [](router::Context&) {}});
  ASSERT_EQ(log->lines.size(), 1u);
  const logger::Fields& f = log->lines[0].fields;
  EXPECT_EQ(log->lines[0].message, "Request Success");
  EXPECT_EQ(std::get<int64_t>(f[0].value), 200);
  EXPECT_EQ(std::get<std::string>(f[3].value), "");
  EXPECT_EQ(std::get<std::string>(f[4].value), "192.0.2.1");
  EXPECT_EQ(std::get<std::string>(f[6].value), "");
}

TEST(RequestLoggerMiddleware, TakesTheClientAddressFromForwardingHeaders) {
  struct Case {
    Headers headers;
    std::string ip;
  } cases[] = {
      {{{"X-Forwarded-For", "203.0.113.5, 10.0.0.1"}}, "203.0.113.5"},
      {{{"X-Forwarded-For", "proxy, 10.0.0.1"}, {"X-Real-IP", "198.51.100.7"}}, "198.51.100.7"},
      {{{"X-Forwarded-For", "proxy"}}, "192.0.2.1"},
      {{{"X-Real-IP", "2001:db8::1"}}, "2001:db8::1"},
      {{}, "192.0.2.1"},
  };
  for (const auto& c : cases) {
    auto log = std::make_shared<RecordingLogger>();
    Exchange(http::verb::get, "/x", {RequestLoggerMiddleware(log), Answer(200)}, c.headers);
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_EQ(std::get<std::string>(log->lines[0].fields[4].value), c.ip);
  }
}

// The global chain in its running order, ending in the given handler.
router::HandlersChain GlobalChain(logger::LogPtr log, std::ostream& errors, router::HandlerFunc handler) {
  // The order matters. The logger is outermost, so it sees the 500 that recovery sets. CORS runs
  // inside recovery but before the handler, so its headers are already on the reply when the
  // handler throws, and recovery erases only content headers. RecoveryMiddleware keeps a reference
  // to `errors`, so the stream must outlive the chain.
  return {RequestLoggerMiddleware(std::move(log)), RecoveryMiddleware(errors), CORSMiddleware(), std::move(handler)};
}

TEST(RecoveryMiddleware, TurnsAnEscapingExceptionIntoAnEmpty500) {
  auto log = std::make_shared<RecordingLogger>();
  std::ostringstream errors;
  auto throwing = [](router::Context& c) {
    // A status, a content type and half a body are in place before the throw, so the checks below
    // fail unless each is replaced or removed.
    c.Data(201, "application/json; charset=utf-8", "{\"partial\":");
    throw std::runtime_error("connection pool exhausted");
  };
  Exchange x(http::verb::post, "/master-data/cities/?draft=1", GlobalChain(log, errors, throwing),
             {{"Authorization", "Bearer secret-token"},
              {"Cookie", "token=session-secret; theme=dark"},
              {"X-Request-Note", "visible"}});

  EXPECT_EQ(x.Res().result_int(), 500u);
  EXPECT_TRUE(x.Res().body().empty());
  EXPECT_EQ(x.Res().count(http::field::content_type), 0u);
  EXPECT_TRUE(x.context.IsAborted());
  ExpectCorsHeaders(x.Res());

  // One line only: recovery does not call AddError, so the logger writes its summary, and the
  // exception text goes to `errors` alone.
  ASSERT_EQ(log->lines.size(), 1u);
  EXPECT_EQ(log->lines[0].message, "Server Error");
  EXPECT_EQ(std::get<int64_t>(log->lines[0].fields[0].value), 500);

  std::string report = errors.str();
  EXPECT_NE(report.find("connection pool exhausted"), std::string::npos) << report;
  EXPECT_NE(report.find("POST /master-data/cities/?draft=1 HTTP/1.1\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Authorization: *\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Cookie: *\n"), std::string::npos) << report;
  EXPECT_NE(report.find("X-Request-Note: visible\n"), std::string::npos) << report;
  // Both masked values contain this word, so one search covers the Authorization and the Cookie
  // header; the note header shows that others are printed in full.
  EXPECT_EQ(report.find("secret"), std::string::npos) << report;
  EXPECT_NE(report.find("\n  #0 "), std::string::npos) << "no call stack in:\n" << report;
}

// An int has no what(), so the report names its type, demangled from the ABI name: "i" becomes
// "int".
TEST(RecoveryMiddleware, CatchesExceptionsOfAnyType) {
  auto log = std::make_shared<RecordingLogger>();
  std::ostringstream errors;
  Exchange x(http::verb::get, "/x", GlobalChain(log, errors, [](router::Context&) { throw 42; }));
  EXPECT_EQ(x.Res().result_int(), 500u);
  EXPECT_TRUE(x.Res().body().empty());
  EXPECT_NE(errors.str().find("exception of type int"), std::string::npos) << errors.str();
  ASSERT_EQ(log->lines.size(), 1u);
  EXPECT_EQ(log->lines[0].message, "Server Error");
}

TEST(RecoveryMiddleware, LeavesASuccessfulChainAlone) {
  std::ostringstream errors;
  Exchange x(http::verb::get, "/x", {RecoveryMiddleware(errors), Answer(200, "ok")});
  EXPECT_EQ(x.Res().result_int(), 200u);
  EXPECT_EQ(x.Res().body(), "ok");
  EXPECT_TRUE(errors.str().empty());
}

}  // namespace
}  // namespace handlers
