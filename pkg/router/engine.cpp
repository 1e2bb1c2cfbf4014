/*
 * Registers routes through groups and dispatches requests to them. A group carries a path prefix,
 * a handler list and options; deriving a group copies all three, and AddRoute joins them with the
 * route's own handlers into one chain stored in the tree of its method. At run time Lookup gives
 * the limits and guard for a request from its head, and Handle runs the matched chain, redirects
 * to the path with its trailing slash toggled, or falls back to the engine's own handlers with a
 * 404.
 */
#include "pkg/router/engine.h"

#include <memory>
#include <stdexcept>

#include "pkg/router/defaults.h"
#include "pkg/router/static_files.h"

namespace router {
namespace {

// Joins two route paths with exactly one "/" between them, keeping a trailing
// "/" of `relative` ("/provinces" + "/" is "/provinces/").
std::string JoinPaths(std::string_view base, std::string_view relative) {
  if (relative.empty()) return std::string(base);
  std::string joined = "/";
  auto append = [&joined](std::string_view part) {
    for (char c : part) {
      // Runs of slashes collapse to one: "/api/" and "/cities" first give "/api/", then the
      // leading slash of "/cities" is skipped, ending in "/api/cities".
      if (c == '/' && joined.back() == '/') continue;
      joined.push_back(c);
    }
  };
  append(base);
  if (joined.back() != '/') joined.push_back('/');
  append(relative);
  if (joined.size() > 1 && joined.back() == '/' && relative.back() != '/') joined.pop_back();
  return joined;
}

// The request path with its trailing slash removed or added; empty for "/".
std::string ToggleTrailingSlash(std::string_view path) {
  if (path.size() <= 1) return {};
  if (path.back() == '/') return std::string(path.substr(0, path.size() - 1));
  return std::string(path) + "/";
}

}  // namespace

RouterGroup::RouterGroup(Engine* engine, std::string base_path, HandlersChain handlers, RouteOptions options)
    : engine_(engine), base_path_(std::move(base_path)), handlers_(std::move(handlers)), options_(options) {}

RouterGroup RouterGroup::MakeGroup(std::string_view relative_path, HandlersChain handlers) const {
  // The parent's handlers are copied now, so handlers added to the parent afterwards do not reach
  // this group.
  HandlersChain combined = handlers_;
  combined.insert(combined.end(), std::make_move_iterator(handlers.begin()), std::make_move_iterator(handlers.end()));
  return RouterGroup(engine_, JoinPaths(base_path_, relative_path), std::move(combined), options_);
}

RouterGroup RouterGroup::WithBodyLimit(size_t bytes) const {
  RouterGroup limited = *this;
  limited.options_.body_limit = bytes;
  return limited;
}

RouterGroup RouterGroup::WithGuard(HandlerFunc guard) const {
  // Derived groups inherit the options, so this also throws for a group made below one that has a
  // guard.
  if (options_.guard) throw std::invalid_argument("group " + base_path_ + ": a route has at most one guard");
  RouterGroup guarded = *this;
  // The options and the chain share one guard object. The options let it be run ahead of the
  // chain, and the handler added here applies that verdict at the guard's place, after the
  // handlers the group already had.
  auto shared = std::make_shared<const HandlerFunc>(std::move(guard));
  guarded.options_.guard = shared;
  guarded.handlers_.emplace_back([shared](Context& c) { c.PassGuard(*shared); });
  return guarded;
}

RouterGroup RouterGroup::NonBlocking() const {
  RouterGroup marked = *this;
  marked.options_.non_blocking = true;
  return marked;
}

void RouterGroup::AddRoute(std::string_view method, std::string_view relative_path, HandlersChain handlers) {
  std::string path = JoinPaths(base_path_, relative_path);
  if (handlers.empty()) {
    throw std::invalid_argument("route " + std::string(method) + " " + path + ": no handler");
  }
  HandlersChain chain = handlers_;
  chain.insert(chain.end(), std::make_move_iterator(handlers.begin()), std::make_move_iterator(handlers.end()));
  engine_->AddTreeRoute(method, path, std::move(chain), options_);
}

void RouterGroup::Static(std::string_view relative_path, std::filesystem::path root) {
  if (relative_path.find_first_of(":*") != std::string_view::npos) {
    throw std::invalid_argument("static path \"" + std::string(relative_path) + "\" holds a parameter");
  }
  std::string pattern = JoinPaths(JoinPaths("/", relative_path), "/*filepath");
  HandlerFunc serve = ServeFiles(std::move(root));
  GET(pattern, serve);
  HEAD(pattern, serve);
}

// The base only stores this pointer. Groups derived from the engine use it to add routes, so the
// engine must stay at its address while they do.
Engine::Engine() : RouterGroup(this, "/", {}) {}

std::unique_ptr<Engine> Engine::New() {
  auto engine = std::make_unique<Engine>();
  // The logger comes first so that it wraps Recovery: an exception has already become a 500 reply
  // when the request line is written.
  engine->Use(ConsoleLogger(stdout), Recovery(stderr));
  return engine;
}

void Engine::AddTreeRoute(std::string_view method, const std::string& path, HandlersChain handlers,
                          RouteOptions options) {
  auto it = trees_.find(method);
  if (it == trees_.end()) it = trees_.emplace(std::string(method), RouteTree{}).first;
  it->second.Add(path, std::move(handlers), options);
  // Reached only if Add did not throw, so a rejected route is not listed.
  routes_.push_back({std::string(method), path});
}

Engine::RequestRoute Engine::Lookup(std::string_view method, std::string_view target) const {
  if (const RouteTree* tree = Tree(method)) {
    // Decodes the target just as the Context constructor does, so that the route found here is the
    // one Handle will match.
    if (auto match = tree->Find(Context::DecodedPath(target))) {
      // A route without its own limit takes the engine's. The guard pointer is borrowed from the
      // registered route, not owned by the result.
      return {match->options.body_limit.value_or(body_limit_), match->options.non_blocking,
              match->options.guard.get()};
    }
  }
  return {body_limit_, true};
}

const RouteTree* Engine::Tree(std::string_view method) const {
  auto it = trees_.find(method);
  return it == trees_.end() ? nullptr : &it->second;
}

void Engine::Handle(Context& c) const {
  if (const RouteTree* tree = Tree(c.Method())) {
    if (auto match = tree->Find(c.Path())) {
      c.SetParams(std::move(match->params));
      c.SetFullPath(match->pattern);
      // Starts the chain at its beginning and clears an abort left by an early guard run;
      // PassGuard restores it.
      c.SetHandlers(match->handlers);
      c.Next();
      return;
    }
    std::string alternative = ToggleTrailingSlash(c.Path());
    // The redirect edits the path as received, so both forms must end alike
    // (a decoded "%2F" at the end is no trailing slash of the received path).
    std::string location = ToggleTrailingSlash(c.RawPath());
    bool same_ending = !alternative.empty() && !location.empty() &&
                       (c.Path().back() == '/') == (c.RawPath().back() == '/');
    // Redirects only if the other form is a real route: with "/cities" registered, GET
    // "/cities/?x=1" is sent to "/cities?x=1". No handlers run for a redirect.
    if (same_ending && tree->Find(alternative)) {
      if (!c.RawQuery().empty()) location += "?" + c.RawQuery();
      c.SetHeader("Location", location);
      // 307 makes the client repeat the same method and body, which a 301 does not guarantee for
      // methods other than GET.
      c.AbortWithStatus(c.Method() == "GET" ? 301 : 307);
      return;
    }
  }
  // Unrouted: the global handlers see the 404 status already set.
  c.SetHandlers(&handlers_);
  c.Status(404);
  c.Next();
  // The default text is written only if the handlers left the reply alone; one that wrote, aborted
  // or changed the status keeps its result.
  if (!c.Written() && !c.IsAborted() && c.StatusCode() == 404) WriteNotFound(c);
}

void WriteNotFound(Context& c) { c.Data(404, "text/plain", "404 page not found"); }

}  // namespace router
