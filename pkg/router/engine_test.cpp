/*
 * Sends requests through an Engine and checks which route answered, what the middleware saw and
 * what the reply holds. The fixture registers one route table in SetUp; Run passes a request
 * through it and leaves the middleware's observations in members for the test to read. gtest
 * builds a new fixture for each test, and Run clears the observations between requests within one.
 * The tests of registration, default handlers, body limits and I/O-thread marking build engines of
 * their own.
 */
#include "pkg/router/engine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "pkg/router/test_request.h"

namespace router {
namespace {

using testing::MakeRequest;

// Each endpoint writes its name and its parameters, so a test sees which
// route ran and what it was given.
HandlerFunc Endpoint(std::string name) {
  // The name is captured by value, because the handler lives on in the route tree after this
  // function has returned.
  return [name](Context& c) {
    std::string body = name;
    for (const char* key : {"id", "jobId", "filepath"}) {
      // An absent parameter reads as empty and is left out, so the body "Update id=7" also shows
      // that no other of these parameters was set.
      if (!c.Param(key).empty()) body += " " + std::string(key) + "=" + c.Param(key);
    }
    c.Data(200, "text/plain", body);
  };
}

class EngineTest : public ::testing::Test {
 protected:
  // The global handlers go in first: a route copies its group's handlers when it is registered,
  // and handlers added later would not run for it.
  void SetUp() override {
    // Global middleware in the shape of the service's: a recorder that notes
    // the final status, then a CORS-like handler that ends every OPTIONS.
    engine_.Use(
        [this](Context& c) {
          trace_.push_back("global");
          c.Next();
          // Read after Next has returned, so it holds the status that the inner handlers left
          // behind.
          seen_status_ = c.StatusCode();
          seen_route_ = std::string(c.FullPath());
        },
        [](Context& c) {
          c.SetHeader("Access-Control-Allow-Origin", "*");
          // Returning without Next keeps the route's handlers from running, and the abort keeps
          // Handle from putting its 404 body on an unrouted OPTIONS request.
          if (c.Method() == "OPTIONS") return c.AbortWithStatus(204);
          c.Next();
        });
    engine_.GET("/ping", Endpoint("ping"));
    // The root is meant to be missing: requests under "/docs" match a route and still end as 404,
    // which sets them apart from unrouted ones.
    engine_.Static("/docs", "/nonexistent-docs-root");
    engine_.GET("/files/*filepath", Endpoint("files"));

    RouterGroup master = engine_.Group("master-data", [this](Context& c) {
      trace_.push_back("guard");
      c.Next();
    });
    // Both resources get the same routes, with fixed segments such as "/template" beside "/:id",
    // so the tests can check that the fixed one is preferred.
    for (const char* resource : {"provinces", "cities"}) {
      RouterGroup g = master.Group(resource);
      g.GET("/", Endpoint("GetAll"));
      g.POST("/list", Endpoint("GetList"));
      g.GET("/:id", Endpoint("GetByID"));
      g.POST("/", Endpoint("Create"));
      g.PUT("/:id", Endpoint("Update"));
      g.DELETE("/:id", Endpoint("Delete"));
      g.GET("/template", Endpoint("Template"));
      g.POST("/import", Endpoint("Import"));
      g.POST("/import/stop", Endpoint("ImportStop"));
      g.GET("/import/status/:jobId", Endpoint("ImportStatus"));
    }
    // The prefix ends in a slash and the routes below begin with one; the join keeps a single
    // slash, as in "/activity-logs/:id".
    RouterGroup logs = engine_.Group("/activity-logs/");
    logs.GET("/:id", Endpoint("LogByID"));
    logs.POST("/:id/revert", Endpoint("Revert"));
  }

  Response Run(http::verb method, const std::string& target) {
    trace_.clear();
    seen_status_ = 0;
    // "unset" differs from the empty pattern of an unrouted request, so a test can tell middleware
    // that never ran from middleware that saw no route.
    seen_route_ = "unset";
    Context c(MakeRequest(method, target), "192.0.2.1");
    engine_.Handle(c);
    return c.TakeResponse();
  }

  Engine engine_;
  std::vector<std::string> trace_;
  int seen_status_ = 0;
  std::string seen_route_;
};

TEST_F(EngineTest, RoutesMatchByMethodAndPath) {
  struct Case {
    http::verb method;
    const char* target;
    const char* body;
  };
  // Methods have separate trees, so GET ".../cities/list" finds no fixed "list" and falls to
  // "/:id". GET ".../cities/import" does so as well, although "import" begins the longer
  // "import/status/:jobId": a fixed segment without a route of its own must not hide the
  // parameter. A wildcard value keeps its leading slash, so "/files/" gives "/".
  const Case cases[] = {
      {http::verb::get, "/ping", "ping"},
      {http::verb::get, "/master-data/provinces/", "GetAll"},
      {http::verb::post, "/master-data/provinces/", "Create"},
      {http::verb::post, "/master-data/provinces/list", "GetList"},
      {http::verb::get, "/master-data/cities/template", "Template"},
      {http::verb::get, "/master-data/cities/01HZX3", "GetByID id=01HZX3"},
      {http::verb::get, "/master-data/cities/a%20b", "GetByID id=a b"},
      {http::verb::get, "/master-data/cities/list", "GetByID id=list"},
      {http::verb::get, "/master-data/cities/import", "GetByID id=import"},
      {http::verb::get, "/master-data/cities/import/status/job-7", "ImportStatus jobId=job-7"},
      {http::verb::post, "/master-data/cities/import", "Import"},
      {http::verb::post, "/master-data/cities/import/stop", "ImportStop"},
      {http::verb::put, "/master-data/cities/7", "Update id=7"},
      {http::verb::delete_, "/master-data/cities/template", "Delete id=template"},
      {http::verb::get, "/activity-logs/9", "LogByID id=9"},
      {http::verb::post, "/activity-logs/9/revert", "Revert id=9"},
      {http::verb::get, "/files/", "files filepath=/"},
      {http::verb::get, "/files/a/b.txt?x=1", "files filepath=/a/b.txt"},
  };
  for (const auto& tc : cases) {
    Response res = Run(tc.method, tc.target);
    EXPECT_EQ(res.result_int(), 200u) << tc.target;
    EXPECT_EQ(res.body(), tc.body) << tc.target;
  }
}

// The middleware sees the route a request matched as it was registered, and
// nothing for a request that matched none.
TEST_F(EngineTest, MiddlewareSeesTheMatchedRoutePattern) {
  // "/docs/missing.html" reports its pattern although the file is missing, because the pattern
  // tells which route matched and not whether it succeeded. The PATCH row gives "" because that
  // method has no route at all.
  const struct {
    http::verb method;
    const char* target;
    const char* route;
  } cases[] = {
      {http::verb::get, "/ping", "/ping"},
      {http::verb::get, "/master-data/cities/01HZX3", "/master-data/cities/:id"},
      {http::verb::get, "/master-data/cities/import/status/job-7", "/master-data/cities/import/status/:jobId"},
      {http::verb::post, "/activity-logs/9/revert", "/activity-logs/:id/revert"},
      {http::verb::get, "/files/a/b.txt", "/files/*filepath"},
      {http::verb::get, "/docs/missing.html", "/docs/*filepath"},
      {http::verb::get, "/nowhere", ""},
      {http::verb::patch, "/master-data/cities/7", ""},
  };
  for (const auto& tc : cases) {
    Run(tc.method, tc.target);
    EXPECT_EQ(seen_route_, tc.route) << tc.target;
  }
}

TEST_F(EngineTest, GroupHandlersRunAfterGlobalOnes) {
  Run(http::verb::get, "/master-data/provinces/");
  EXPECT_EQ(trace_, (std::vector<std::string>{"global", "guard"}));
  // Run clears the trace first, so the missing "guard" shows that a group's handler stays within
  // its group.
  Run(http::verb::get, "/ping");
  EXPECT_EQ(trace_, (std::vector<std::string>{"global"}));
}

TEST_F(EngineTest, TrailingSlashRedirectsBeforeMiddleware) {
  struct Case {
    http::verb method;
    const char* target;
    unsigned status;
    const char* location;
  };
  // The slash is added to the path and the query follows unchanged:
  // "/master-data/provinces?a=1&b=2" becomes "/master-data/provinces/?a=1&b=2". "/files" is
  // redirected because the wildcard route accepts "/files/".
  const Case cases[] = {
      {http::verb::get, "/master-data/provinces", 301, "/master-data/provinces/"},
      {http::verb::post, "/master-data/provinces?a=1&b=2", 307, "/master-data/provinces/?a=1&b=2"},
      {http::verb::post, "/master-data/provinces/list/", 307, "/master-data/provinces/list"},
      {http::verb::get, "/ping/", 301, "/ping"},
      {http::verb::get, "/files", 301, "/files/"},
  };
  for (const auto& tc : cases) {
    Response res = Run(tc.method, tc.target);
    EXPECT_EQ(res.result_int(), tc.status) << tc.target;
    EXPECT_EQ(res[http::field::location], tc.location) << tc.target;
    // An empty trace proves that not even the global handlers ran, which is also why the CORS
    // header checked next is absent.
    EXPECT_TRUE(trace_.empty()) << tc.target;
    EXPECT_EQ(res.count("Access-Control-Allow-Origin"), 0u) << tc.target;
  }
}

TEST_F(EngineTest, UnroutedRequestsPassGlobalMiddlewareThen404) {
  struct Case {
    http::verb method;
    const char* target;
  };
  // The last row does match a route, and the static handler's 404 must look the same to the client
  // as the router's own.
  const Case cases[] = {
      {http::verb::get, "/nowhere"},
      {http::verb::patch, "/master-data/cities/7"},      // known path, no route of that method
      {http::verb::put, "/master-data/cities/"},         // PUT only has "/:id"
      {http::verb::delete_, "/master-data/provinces"},   // no DELETE route to redirect to
      {http::verb::get, "/master-data/cities/7/extra"},
      {http::verb::get, "/docs/index.html"},              // static root missing
  };
  for (const auto& tc : cases) {
    Response res = Run(tc.method, tc.target);
    EXPECT_EQ(res.result_int(), 404u) << tc.target;
    EXPECT_EQ(res.body(), "404 page not found") << tc.target;
    EXPECT_EQ(res[http::field::content_type], "text/plain") << tc.target;
    // The header is there because the global handlers run for unmatched paths as well, so a
    // browser script from another origin can read the 404.
    EXPECT_EQ(res["Access-Control-Allow-Origin"], "*") << tc.target;
    EXPECT_EQ(trace_.front(), "global") << tc.target;
    // For unrouted requests the status is set before the chain starts, so the recorder sees 404
    // even though the body is written after the chain has ended.
    EXPECT_EQ(seen_status_, 404) << tc.target;
  }
}

TEST_F(EngineTest, OptionsIsAnsweredByGlobalMiddleware) {
  // No OPTIONS route exists, so both targets take the unrouted way, whether or not the path is
  // known to other methods.
  for (const char* target : {"/master-data/provinces/", "/nowhere"}) {
    Response res = Run(http::verb::options, target);
    EXPECT_EQ(res.result_int(), 204u) << target;
    EXPECT_EQ(res.body(), "") << target;
    EXPECT_EQ(seen_status_, 204) << target;
  }
}

TEST(EngineRegistrationTest, RejectsConflictingRoutes) {
  Engine engine;
  engine.GET("/cities/:id", Endpoint("a"));
  EXPECT_THROW(engine.GET("/cities/:id", Endpoint("b")), std::invalid_argument);
  // A second parameter name at the same position conflicts even though this pattern is longer:
  // ":id" and ":name" can't share one place in the tree.
  EXPECT_THROW(engine.GET("/cities/:name/x", Endpoint("b")), std::invalid_argument);
  // A wildcard takes the whole rest of the path, so nothing may follow it.
  EXPECT_THROW(engine.GET("/files/*path/more", Endpoint("b")), std::invalid_argument);
  EXPECT_THROW(engine.GET("/empty"), std::invalid_argument);
  // The same pattern is free under another method, as POST has its own tree.
  EXPECT_NO_THROW(engine.POST("/cities/:id", Endpoint("c")));
}

TEST(EngineRegistrationTest, GroupPathsJoinWithOneSlash) {
  Engine engine;
  EXPECT_EQ(engine.Group("master-data").Group("provinces").BasePath(), "/master-data/provinces");
  EXPECT_EQ(engine.Group("/a/").Group("/b").BasePath(), "/a/b");
  // An empty prefix leaves the path as it is, so the root stays "/" and does not become "".
  EXPECT_EQ(engine.Group("").BasePath(), "/");
}

TEST(EngineRegistrationTest, ListsRegisteredRoutesInOrderWithoutRejectedOnes) {
  Engine engine;
  engine.GET("/ping", Endpoint("ping"));
  engine.Group("master-data").Group("cities").GET("/:id", Endpoint("GetByID"));
  // The full path repeats what the nested groups built above, which shows that conflicts are
  // judged on the joined path and not on how it was put together.
  EXPECT_THROW(engine.GET("/master-data/cities/:id", Endpoint("again")), std::invalid_argument);
  // One call adds two entries, GET first and then HEAD.
  engine.Static("/docs", "/nonexistent-docs-root");

  std::vector<std::string> listed;
  for (const auto& route : engine.Routes()) listed.push_back(route.method + " " + route.path);
  EXPECT_EQ(listed, (std::vector<std::string>{"GET /ping", "GET /master-data/cities/:id", "GET /docs/*filepath",
                                              "HEAD /docs/*filepath"}));
}

TEST(EngineDefaultsTest, EscapingExceptionBecomesEmpty500) {
  // Uses New and not a plain Engine, because the guard that turns exceptions into replies is one
  // of its default handlers.
  auto engine = Engine::New();
  engine->GET("/boom", [](Context& c) {
    // Writes a complete 200 reply before throwing, so the checks below fail if any of its body or
    // content type survives.
    c.Data(200, "application/json", "{\"partial\":true}");
    throw std::runtime_error("database went away");
  });
  Context c(MakeRequest(http::verb::get, "/boom"), "192.0.2.1");
  engine->Handle(c);
  Response res = c.TakeResponse();
  EXPECT_EQ(res.result_int(), 500u);
  EXPECT_EQ(res.body(), "");
  EXPECT_EQ(res.count(http::field::content_type), 0u);
}

}  // namespace
}  // namespace router

namespace router {
namespace {

TEST(EngineBodyLimit, RoutesOfALimitedGroupHaveTheirOwnLimitAndEverythingElseTheEngines) {
  Engine engine;
  engine.SetBodyLimit(100);
  auto data = engine.Group("data");
  data.POST("/", Endpoint("create"));
  // Returns a changed copy, so `data` itself and the route already added through it keep the
  // engine's limit of 100.
  auto uploads = data.WithBodyLimit(5000);
  uploads.POST("/:id/import", Endpoint("import"));
  // The sub-group inherits the 5000. It is a temporary, but the route and its limit are stored in
  // the engine and outlast it.
  uploads.Group("files").PUT("/*filepath", Endpoint("file"));

  struct Case {
    const char* method;
    const char* target;
    size_t limit;
  };
  // "%37" decodes to "7" and the query is ignored, so those rows reach the import route. GET on
  // the same path has no route and gets the engine's 100, not the 5000 of the POST route.
  for (const Case& c : std::vector<Case>{{"POST", "/data/", 100},
                                         {"POST", "/data/7/import", 5000},
                                         {"POST", "/data/7/import?mode=all", 5000},
                                         {"POST", "/data/%37/import", 5000},
                                         {"PUT", "/data/files/a/b.csv", 5000},
                                         {"GET", "/data/7/import", 100},
                                         {"POST", "/elsewhere", 100}}) {
    EXPECT_EQ(engine.BodyLimit(c.method, c.target), c.limit) << c.method << " " << c.target;
  }
  EXPECT_EQ(Engine().BodyLimit("POST", "/"), Engine::kDefaultBodyLimit);
}

// Only marked routes and requests that no route takes (404, redirect) may run
// on the I/O thread; every other route, its sub-groups' included, goes to a
// worker.
TEST(EngineRunsInline, MarkedRoutesAndUnroutedRequestsOnly) {
  Engine engine;
  // The mark sits on a temporary copy, so the engine's own group stays unmarked and "/metrics"
  // below still goes to a worker.
  engine.NonBlocking().GET("/ping", Endpoint("ping"));
  engine.GET("/metrics", Endpoint("metrics"));
  auto data = engine.Group("data");
  data.GET("/:id", Endpoint("read"));
  // The mark passes from the copy to its sub-group "fast", while "/data/:id", added through the
  // unmarked `data`, is unaffected.
  data.NonBlocking().Group("fast").GET("/:id", Endpoint("fast"));

  struct Case {
    const char* method;
    const char* target;
    bool runs_inline;
  };
  // "/ping/" is true because it is answered with a redirect, not because "/ping" is marked. POST
  // "/ping" and OPTIONS "/data/7" have no route of their method, so they are true as well, even
  // though GET "/data/7" is false.
  for (const Case& c : std::vector<Case>{{"GET", "/ping", true},
                                         {"GET", "/ping?x=1", true},
                                         {"GET", "/metrics", false},
                                         {"GET", "/data/7", false},
                                         {"GET", "/data/fast/7", true},
                                         {"GET", "/ping/", true},
                                         {"GET", "/nowhere", true},
                                         {"POST", "/ping", true},
                                         {"OPTIONS", "/data/7", true}}) {
    EXPECT_EQ(engine.RunsInline(c.method, c.target), c.runs_inline) << c.method << " " << c.target;
  }
}

}  // namespace
}  // namespace router
