// The published API document (docs/openapi.json) against the routes the
// service registers: every route is documented and every documented
// operation exists.
#include "internal/handlers/routes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <string>

namespace handlers {
namespace {

// "/cities/:id" and "/docs/*filepath" in the document's form: "/cities/{id}",
// "/docs/{filepath}".
std::string DocumentPath(const std::string& pattern) {
  std::string path;
  size_t i = 0;
  while (i < pattern.size()) {
    // A colon or star opens a parameter only at the start of a segment; anywhere else in the
    // pattern it is copied as it stands.
    if ((pattern[i] == ':' || pattern[i] == '*') && (i == 0 || pattern[i - 1] == '/')) {
      // The name runs to the next slash or to the end. In "/activity-logs/:id/revert" the colon is
      // at 15 and the slash at 18, so "id" is taken and copying goes on from that slash.
      size_t end = pattern.find('/', i);
      if (end == std::string::npos) end = pattern.size();
      path += "{" + pattern.substr(i + 1, end - i - 1) + "}";
      i = end;
    } else {
      path += pattern[i++];
    }
  }
  return path;
}

std::set<std::string> RegisteredOperations() {
  // The null helper is enough for the route table. DOCS_DIR must exist here, or the /docs routes
  // are left out of the set.
  auto engine = NewRouter(nullptr, ChainSettings{DOCS_DIR, {}, {}});
  std::set<std::string> operations;
  for (const auto& route : engine->Routes()) operations.insert(route.method + " " + DocumentPath(route.path));
  return operations;
}

std::set<std::string> DocumentedOperations() {
  std::ifstream in(std::string(DOCS_DIR) + "/openapi.json");
  // An unreadable document ends the test with its cause, instead of comparing against an empty
  // set.
  if (!in) throw std::runtime_error("cannot read " DOCS_DIR "/openapi.json");
  const auto document = nlohmann::json::parse(in);
  std::set<std::string> operations;
  for (const auto& [path, item] : document.at("paths").items()) {
    for (const auto& [key, value] : item.items()) {
      // A path item may also hold keys that are not operations, such as "parameters" or "summary";
      // these are passed over.
      static const std::set<std::string> kMethods = {"get", "put", "post", "delete", "options", "head", "patch", "trace"};
      if (!kMethods.contains(key)) continue;
      std::string method = key;
      // The document writes methods in lower case, the route table in upper case. The unsigned
      // char keeps a negative value out of toupper, where it would be undefined.
      std::transform(method.begin(), method.end(), method.begin(), [](unsigned char c) { return std::toupper(c); });
      operations.insert(method + " " + path);
    }
  }
  return operations;
}

// The operations of `from` that `in` lacks, one per line in sorted order. The result is empty when
// none is missing, so comparing it with "" prints the missing ones by name.
std::string Missing(const std::set<std::string>& from, const std::set<std::string>& in) {
  std::string missing;
  for (const auto& operation : from) {
    if (!in.contains(operation)) missing += "\n  " + operation;
  }
  return missing;
}

TEST(RouteTable, PatternsTakeTheDocumentsPathForm) {
  EXPECT_EQ(DocumentPath("/master-data/provinces/"), "/master-data/provinces/");
  EXPECT_EQ(DocumentPath("/activity-logs/:id/revert"), "/activity-logs/{id}/revert");
  EXPECT_EQ(DocumentPath("/master-data/cities/import/status/:jobId"), "/master-data/cities/import/status/{jobId}");
  EXPECT_EQ(DocumentPath("/docs/*filepath"), "/docs/{filepath}");
}

TEST(RouteTable, EveryRegisteredRouteIsDocumentedAndEveryDocumentedRouteIsRegistered) {
  const auto registered = RegisteredOperations();
  const auto documented = DocumentedOperations();
  EXPECT_TRUE(registered.contains("HEAD /docs/{filepath}")) << "the docs folder was not served";
  EXPECT_EQ(Missing(registered, documented), "") << "registered but not in docs/openapi.json";
  EXPECT_EQ(Missing(documented, registered), "") << "in docs/openapi.json but not registered";
}

}  // namespace
}  // namespace handlers
