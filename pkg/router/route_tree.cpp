/*
 * Stores route patterns as a tree with one node per path segment and finds the route for a request
 * path by a depth-first search with backtracking. Add and Find both cut paths with Split, so a
 * trailing slash counts as an empty last segment and "/a" and "/a/" are different routes. Find
 * hands the segments to Match, which fills one shared RouteMatch; its handlers and pattern point
 * into the tree, which must outlive it.
 */
#include "pkg/router/route_tree.h"

#include <stdexcept>

namespace router {
namespace {

[[noreturn]] void Reject(std::string_view pattern, std::string_view why) {
  throw std::invalid_argument("route \"" + std::string(pattern) + "\": " + std::string(why));
}

}  // namespace

// "/a/b/" gives "a", "b", "" with their offsets; "/" gives one empty segment.
std::vector<RouteTree::Segment> RouteTree::Split(std::string_view path) {
  std::vector<Segment> segments;
  // Skips the leading slash; both callers have checked that it is there.
  size_t start = 1;
  while (true) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string_view::npos ? path.size() : slash;
    segments.push_back({path.substr(start, end - start), start});
    if (slash == std::string_view::npos) return segments;
    start = slash + 1;
  }
}

void RouteTree::Add(std::string_view pattern, HandlersChain handlers, RouteOptions options) {
  if (pattern.empty() || pattern.front() != '/') Reject(pattern, "must begin with '/'");
  auto segments = Split(pattern);
  Node* node = &root_;
  for (size_t i = 0; i < segments.size(); ++i) {
    std::string_view text = segments[i].text;
    char kind = text.empty() ? '\0' : text.front();
    if (kind == ':' || kind == '*') {
      std::string name(text.substr(1));
      if (name.empty()) Reject(pattern, "parameter without a name");
      std::string& current_name = kind == ':' ? node->param_name : node->catch_all_name;
      std::unique_ptr<Node>& child = kind == ':' ? node->param : node->catch_all;
      if (kind == '*' && i + 1 != segments.size()) Reject(pattern, "catch-all must be the last segment");
      // One place holds one name: after "/x/:id", "/x/:key/y" is rejected, while "/x/:id/y" shares
      // the node.
      if (child && current_name != name) {
        Reject(pattern, "parameter \"" + name + "\" conflicts with \"" + current_name + "\"");
      }
      if (!child) {
        child = std::make_unique<Node>();
        current_name = std::move(name);
      }
      node = child.get();
    } else {
      auto& child = node->literals[std::string(text)];
      if (!child) child = std::make_unique<Node>();
      node = child.get();
    }
  }
  if (node->handlers) Reject(pattern, "registered twice");
  node->handlers = std::move(handlers);
  node->pattern = std::string(pattern);
  node->options = options;
}

std::optional<RouteMatch> RouteTree::Find(std::string_view path) const {
  if (path.empty() || path.front() != '/') return std::nullopt;
  RouteMatch match;
  if (!Match(root_, path, Split(path), 0, match)) return std::nullopt;
  return match;
}

bool RouteTree::Match(const Node& node, std::string_view path, const std::vector<Segment>& segments, size_t index,
                      RouteMatch& match) {
  if (index == segments.size()) {
    // A node may be a mere prefix: with just "/a/b" registered, "/a" ends here without handlers.
    if (!node.handlers) return false;
    match.handlers = &*node.handlers;
    match.pattern = node.pattern;
    match.options = node.options;
    return true;
  }
  const Segment& segment = segments[index];
  if (auto it = node.literals.find(segment.text); it != node.literals.end()) {
    if (Match(*it->second, path, segments, index + 1, match)) return true;
  }
  // An empty segment never fills a parameter, so "/cities/" does not match "/cities/:id".
  if (node.param && !segment.text.empty()) {
    match.params.emplace_back(node.param_name, segment.text);
    if (Match(*node.param, path, segments, index + 1, match)) return true;
    match.params.pop_back();
  }
  if (node.catch_all && node.catch_all->handlers) {
    // The value keeps its leading slash: "/docs/a/b" gives "/a/b".
    match.params.emplace_back(node.catch_all_name, path.substr(segment.offset - 1));
    match.handlers = &*node.catch_all->handlers;
    match.pattern = node.catch_all->pattern;
    match.options = node.catch_all->options;
    return true;
  }
  return false;
}

}  // namespace router
