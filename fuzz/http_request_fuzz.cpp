// The request path of the server: the bytes a connection delivers go through
// Beast's request parser with the server's limits, and every request it
// completes runs through an engine shaped like the service's (defaults,
// CORS, the guard's token reading, static files, and handlers that bind
// bodies, queries and path parameters) up to the serialised reply.
// Input: raw HTTP/1.1 bytes, possibly several pipelined requests.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "internal/handlers/cors.h"
#include "internal/handlers/dto/auth.h"
#include "internal/handlers/dto/province.h"
#include "internal/middleware/request_token.h"
#include "pkg/binding/binding.h"
#include "pkg/datatable/request.h"
#include "pkg/jwt/jwt.h"
#include "pkg/response/response.h"
#include "pkg/router/defaults.h"
#include "pkg/router/engine.h"
#include "pkg/router/server.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;

constexpr std::string_view kSecret = "outside the served folder";

// A served folder with one page, and a file beside it that must never be served.
fs::path DocsFolder() {
  const fs::path base = fs::temp_directory_path() / "http_request_fuzz";
  fs::create_directories(base / "docs" / "sub");
  std::ofstream(base / "docs" / "index.html") << "<p>docs</p>";
  std::ofstream(base / "docs" / "sub" / "a.json") << "{}";
  std::ofstream(base / "secret.txt") << kSecret;
  return base / "docs";
}

template <class Request>
void Bind(router::Context& c) {
  Result<Request> bound = binding::BindJSON<Request>(c.Body());
  if (!bound) return response::Error(c, 400, bound.message());
  response::Success(c, json::Value{{"bound", true}});
}

std::unique_ptr<router::Engine> NewEngine() {
  // The console access line goes to standard output, as in the service;
  // libFuzzer reports on standard error, so output is thrown away.
  static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  if (!quiet) std::abort();
  static const auto tokens = jwt::NewJWT(
      {[] { return std::string("fuzzing-key"); }, []() -> Result<int64_t> { return int64_t{3600}; }});

  auto engine = std::make_unique<router::Engine>();
  engine->Use(router::ConsoleLogger(stdout), handlers::CORSMiddleware(), [](router::Context& c) {
    c.Set("client_ip", c.ClientIP());
    c.Next();
  });
  engine->GET("/ping", [](router::Context& c) { response::JSON(c, 200, json::Value{{"message", "pong"}}); });
  engine->Static("/docs", DocsFolder());
  engine->POST("/login", Bind<dto::AuthRequest>);

  // The guard reads the token as the service does but lets every request
  // through, so the handlers behind it are reached.
  auto master_data = engine->Group("master-data", [](router::Context& c) {
    if (auto token = middleware::RequestToken(c.Header("Authorization"), c.Cookie("token"))) {
      if (auto claims = tokens->VerifyToken(*token)) c.Set("user_id", claims->UserID);
    }
  });
  auto provinces = master_data.Group("provinces");
  provinces.GET("/", [](router::Context& c) {
    auto filter = binding::BindQuery<dto::ProvinceFilterAllRequest>([&](std::string_view key) { return c.Query(key); });
    if (!filter) return response::Error(c, 400, filter.message());
    response::Success(c, json::Value{{"name", filter->Name.value_or("")}});
  });
  provinces.POST("/list", [](router::Context& c) {
    auto request = datatable::BindRequest(c.Body());
    if (!request) return response::Error(c, 400, datatable::kRequestFormatInvalid);
    response::Success(c, json::Value{{"draw", request->Draw}, {"filter", request->AdditionalFilter}});
  });
  provinces.GET("/:id", [](router::Context& c) { response::Success(c, json::Value{{"id", c.Param("id")}}); });
  provinces.POST("/", Bind<dto::CreateProvinceRequest>);
  provinces.PUT("/:id", Bind<dto::UpdateProvinceRequest>);
  provinces.DELETE("/:id", [](router::Context& c) { response::Error(c, 404, c.Param("id") + " not found"); });
  return engine;
}

// Runs one parsed request as the server does and writes the reply out.
void Serve(const router::Engine& engine, router::Request request) {
  const bool head = request.method() == http::verb::head;
  router::Context context(std::move(request), "127.0.0.1");
  engine.Handle(context);
  router::Response reply = context.TakeResponse();
  const bool served_file = reply.result() == http::status::ok && context.Path().starts_with("/docs");
  fuzz::Check(!served_file || reply.body() != kSecret, "nothing outside the served folder is served");
  fuzz::Check(!head || reply.body().empty(), "a reply to HEAD has no body");
  std::ostringstream wire;
  wire << reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static const std::unique_ptr<router::Engine> engine = NewEngine();
  static const router::ServerOptions options;

  std::string_view input = fuzz::Text(data, size);
  while (!input.empty()) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(router::Engine::kDefaultBodyLimit);
    parser.header_limit(static_cast<std::uint32_t>(options.header_limit));
    parser.eager(true);
    beast::error_code ec;
    while (!parser.is_done()) {
      const size_t used = input.empty() ? 0 : parser.put(boost::asio::buffer(input.data(), input.size()), ec);
      input.remove_prefix(used);
      if (used == 0 && (!ec || ec == http::error::need_more)) {
        parser.put_eof(ec);  // no byte taken: the connection ends here
        break;
      }
      if (ec == http::error::need_more) ec = {};
      if (ec) break;
    }
    if (ec || !parser.is_done()) return 0;  // the server answers or closes; the connection is over
    const bool keep_alive = parser.get().keep_alive();
    Serve(*engine, parser.release());
    if (!keep_alive) return 0;
  }
  return 0;
}
