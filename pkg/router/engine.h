#pragma once
// The router: route groups with shared handler chains, global middleware,
// dispatch with trailing-slash redirects and the plain-text 404.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/router/context.h"
#include "pkg/router/route_tree.h"

namespace router {

class Engine;

// A path prefix with the handlers that run ahead of every route under it.
// Copies share the engine; a group's handlers are fixed into each route when
// the route is registered.
class RouterGroup {
 public:
  template <class... Handlers>
  RouterGroup& Use(Handlers&&... handlers) {
    (handlers_.emplace_back(std::forward<Handlers>(handlers)), ...);
    return *this;
  }

  // A sub-group at BasePath() joined with `relative_path` by one "/"; its
  // handlers follow this group's.
  template <class... Handlers>
  RouterGroup Group(std::string_view relative_path, Handlers&&... handlers) const {
    return MakeGroup(relative_path, HandlersChain{HandlerFunc(std::forward<Handlers>(handlers))...});
  }

  template <class... Handlers>
  void Handle(std::string_view method, std::string_view relative_path, Handlers&&... handlers) {
    AddRoute(method, relative_path, HandlersChain{HandlerFunc(std::forward<Handlers>(handlers))...});
  }
  template <class... Handlers>
  void GET(std::string_view relative_path, Handlers&&... handlers) {
    Handle("GET", relative_path, std::forward<Handlers>(handlers)...);
  }
  template <class... Handlers>
  void POST(std::string_view relative_path, Handlers&&... handlers) {
    Handle("POST", relative_path, std::forward<Handlers>(handlers)...);
  }
  template <class... Handlers>
  void PUT(std::string_view relative_path, Handlers&&... handlers) {
    Handle("PUT", relative_path, std::forward<Handlers>(handlers)...);
  }
  template <class... Handlers>
  void DELETE(std::string_view relative_path, Handlers&&... handlers) {
    Handle("DELETE", relative_path, std::forward<Handlers>(handlers)...);
  }
  template <class... Handlers>
  void HEAD(std::string_view relative_path, Handlers&&... handlers) {
    Handle("HEAD", relative_path, std::forward<Handlers>(handlers)...);
  }

  // A copy of this group whose routes (and those of its sub-groups) accept
  // request bodies of up to `bytes` instead of the engine's limit, as an
  // upload route needs.
  RouterGroup WithBodyLimit(size_t bytes) const;

  // A copy of this group whose routes pass `guard` after this group's
  // handlers. A guard admits a request (it may store what it found in the
  // request-context values) or refuses it: it writes the reply and aborts.
  // It must judge the request by its head alone, since the server runs it
  // as soon as the head of a request with a body is in, before reading the
  // body: a refused request is answered without its body being read and its
  // connection ends; an admitted one has its body read and its chain run,
  // which then passes the guard's place without running it again
  // (Context::PassGuard). A route has at most one guard: a second one throws
  // std::invalid_argument.
  RouterGroup WithGuard(HandlerFunc guard) const;

  // A copy of this group whose routes run on the connection's I/O thread:
  // only for chains that never wait for a store, a file or a lock held long.
  RouterGroup NonBlocking() const;

  // GET and HEAD of "<relative_path>/*filepath" serve the regular files under
  // `root` (no directory listings, nothing outside `root`).
  void Static(std::string_view relative_path, std::filesystem::path root);

  const std::string& BasePath() const { return base_path_; }

 protected:
  RouterGroup(Engine* engine, std::string base_path, HandlersChain handlers, RouteOptions options = {});

  // Registers method + joined path with this group's handlers in front.
  // Throws std::invalid_argument for an empty chain or a conflicting route.
  void AddRoute(std::string_view method, std::string_view relative_path, HandlersChain handlers);
  RouterGroup MakeGroup(std::string_view relative_path, HandlersChain handlers) const;

  Engine* engine_;
  std::string base_path_;
  HandlersChain handlers_;
  RouteOptions options_;
};

// The root group. Its handlers (added with Use, before any route is
// registered) run ahead of every route and alone for unrouted requests.
class Engine : public RouterGroup {
 public:
  // An engine without handlers of its own.
  Engine();
  // An engine with the standard defaults ahead of everything: the console
  // access line on standard output and the failure guard (empty 500).
  static std::unique_ptr<Engine> New();

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The request body limit of routes without one of their own, and of
  // unrouted requests.
  static constexpr size_t kDefaultBodyLimit = 1024 * 1024;
  void SetBodyLimit(size_t bytes) { body_limit_ = bytes; }
  // What the server needs to know of the route that a request of `method` to
  // `target` (as received, with any query) reaches, found with one lookup
  // once its head has arrived: the body limit, and whether the request may
  // run on the I/O thread (its route is marked non-blocking, or no route
  // takes it: the 404 and redirect replies, which only the global handlers
  // see; the global handlers must not block), and the route's guard, if it
  // has one (it lives as long as the engine).
  struct RequestRoute {
    size_t body_limit;
    bool runs_inline;
    const HandlerFunc* guard = nullptr;
  };
  RequestRoute Lookup(std::string_view method, std::string_view target) const;
  size_t BodyLimit(std::string_view method, std::string_view target) const { return Lookup(method, target).body_limit; }
  bool RunsInline(std::string_view method, std::string_view target) const { return Lookup(method, target).runs_inline; }

  using RouterGroup::Handle;
  // Runs the request through its route's chain. A path that differs from a
  // route of its method only by a trailing slash is redirected (301 for GET,
  // 307 otherwise) before any handler runs. Without a route, the global
  // handlers run and, if none of them wrote a reply or stopped the chain,
  // the reply is 404 "404 page not found".
  void Handle(Context& c) const;

  // Every registered route as method and pattern ("/cities/:id",
  // "/docs/*filepath"), in registration order.
  struct Route {
    std::string method;
    std::string path;
  };
  const std::vector<Route>& Routes() const { return routes_; }

 private:
  friend class RouterGroup;
  void AddTreeRoute(std::string_view method, const std::string& path, HandlersChain handlers, RouteOptions options);
  const RouteTree* Tree(std::string_view method) const;
  std::vector<Route> routes_;

  std::map<std::string, RouteTree, std::less<>> trees_;
  size_t body_limit_ = kDefaultBodyLimit;
};

// The 404 reply of unmatched paths: "404 page not found" as plain text.
void WriteNotFound(Context& c);

}  // namespace router
