// Route matching, path decoding and query parsing of the router, on any path
// and query text. Input: the request target ("/path?query").
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "pkg/router/route_tree.h"
#include "pkg/router/url.h"

namespace {

// Matching never runs a handler here, so an empty one is enough to give each pattern a non-null
// chain.
const router::HandlersChain kHandler{[](router::Context&) {}};

// The routes of the service's shape: literals, parameters and a catch-all
// under the same prefixes.
const router::RouteTree& Tree() {
  // Built on the first call and shared by all later inputs, so an input costs only a lookup.
  static const router::RouteTree tree = [] {
    router::RouteTree t;
    // Some patterns overlap on purpose: "/master-data/provinces/export" fits both
    // "/master-data/provinces/:id" and "/master-data/:group/export".
    for (const char* pattern :
         {"/", "/ping", "/metrics", "/login", "/logout", "/docs/*filepath", "/master-data/provinces/",
          "/master-data/provinces/list", "/master-data/provinces/:id", "/master-data/cities/:id/districts",
          "/master-data/:group/export", "/files/:name/*rest"}) {
      t.Add(pattern, kHandler);
    }
    return t;
  }();
  return tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string_view target = fuzz::Text(data, size);
  const size_t question = target.find('?');
  // The first '?' splits the target: "/a?b=1?c" gives "/a" and "b=1?c". Without one, substr up to
  // npos takes the whole target.
  const std::string_view raw_path = target.substr(0, question);
  const std::string_view raw_query = question == std::string_view::npos ? "" : target.substr(question + 1);

  // A path that cannot be unescaped is matched in its raw form, so such inputs still reach the
  // tree.
  const std::string path = router::PathUnescape(raw_path).value_or(std::string(raw_path));
  if (auto match = Tree().Find(path)) {
    fuzz::Check(match->handlers != nullptr, "a match names its handlers");
    for (const auto& [name, value] : match->params) {
      fuzz::Check(!name.empty(), "a parameter has a name");
      // The search is in the unescaped path, the very text Find was given, not in the raw one.
      fuzz::Check(path.find(value) != std::string::npos, "a parameter value is part of the path");
    }
  }

  for (const auto& [key, value] : router::ParseQuery(raw_query)) {
    fuzz::Check(router::QueryUnescape(router::QueryEscape(key)) == key, "a query key survives escaping");
    fuzz::Check(router::QueryUnescape(router::QueryEscape(value)) == value, "a query value survives escaping");
  }
  const std::string text(target);
  fuzz::Check(router::QueryUnescape(router::QueryEscape(text)) == text, "any text survives query escaping");
  // Only success is checked here, not that the text comes back equal.
  fuzz::Check(router::PathUnescape(router::QueryEscape(text)).has_value(), "escaped text decodes as a path");
  return 0;
}
