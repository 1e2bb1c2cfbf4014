#pragma once
// The routes of one HTTP method, matched segment by segment. At each segment a
// literal beats a ":name" parameter, which beats a "*name" catch-all; when the
// preferred branch leads nowhere the next one is tried.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/router/context.h"

namespace router {

// What a route asks of the server besides its handlers.
struct RouteOptions {
  std::optional<size_t> body_limit;  // the route's own request body limit in bytes, if it has one
  // The chain never waits for a store or a file, so the server may run it on
  // the connection's I/O thread instead of handing it to a worker.
  bool non_blocking = false;
  // The route's guard (RouterGroup::WithGuard), which the server may run on
  // the request head before it reads the body; none when the route has none.
  std::shared_ptr<const HandlerFunc> guard;
};

struct RouteMatch {
  const HandlersChain* handlers = nullptr;
  std::string_view pattern;  // the route as registered, such as "/cities/:id"; lives as long as the tree
  RouteOptions options;
  std::vector<std::pair<std::string, std::string>> params;
};

class RouteTree {
 public:
  // Adds a route pattern such as "/cities/:id" or "/docs/*filepath". Throws
  // std::invalid_argument for a malformed pattern, a route registered twice or
  // parameters of different names at the same place.
  void Add(std::string_view pattern, HandlersChain handlers, RouteOptions options = {});
  std::optional<RouteMatch> Find(std::string_view path) const;

 private:
  struct Node {
    std::map<std::string, std::unique_ptr<Node>, std::less<>> literals;
    std::string param_name;
    std::unique_ptr<Node> param;
    std::string catch_all_name;
    std::unique_ptr<Node> catch_all;
    std::optional<HandlersChain> handlers;
    std::string pattern;  // the route that ends here, with `handlers`
    RouteOptions options;
  };
  struct Segment {
    std::string_view text;
    size_t offset;  // position of the segment's first byte in the path
  };

  static std::vector<Segment> Split(std::string_view path);
  static bool Match(const Node& node, std::string_view path, const std::vector<Segment>& segments, size_t index,
                    RouteMatch& match);

  Node root_;
};

}  // namespace router
