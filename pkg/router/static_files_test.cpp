/*
 * Checks static file serving end to end through the engine, without a socket, against a real
 * directory tree. The fixture builds the tree and mounts only its docs folder, leaving a secret
 * file beside it as the target for escape attempts. Each test sends requests through the fixture's
 * helper and inspects the finished response. Setup and teardown both delete the tree, so no test
 * depends on what another left.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pkg/router/engine.h"
#include "pkg/router/test_request.h"

namespace fs = std::filesystem;

namespace router {
namespace {

using testing::MakeRequest;

void WriteFile(const fs::path& file, const std::string& content) {
  std::ofstream(file, std::ios::binary) << content;
}

// root/
//   secret.txt              outside the served folder
//   docs/index.html
//   docs/api/swagger.json
//   docs/api/index.html     a directory with an index is still no file
//   docs/escape -> ../secret.txt
//   docs/alias  -> index.html
class StaticFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's tree.
    root_ = fs::temp_directory_path() / ("router-static-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "docs" / "api");
    WriteFile(root_ / "secret.txt", "secret");
    WriteFile(root_ / "docs" / "index.html", "<h1>docs</h1>");
    WriteFile(root_ / "docs" / "api" / "swagger.json", "{}");
    WriteFile(root_ / "docs" / "api" / "index.html", "api");
    // A relative link target is resolved from the link's own folder, so this one leads to the
    // existing secret.txt above docs.
    fs::create_symlink("../secret.txt", root_ / "docs" / "escape");
    fs::create_symlink("index.html", root_ / "docs" / "alias");
    engine_.Static("/docs", root_ / "docs");
  }
  void TearDown() override { fs::remove_all(root_); }

  Response Run(http::verb method, const std::string& target) {
    Context c(MakeRequest(method, target), "192.0.2.1");
    engine_.Handle(c);
    return c.TakeResponse();
  }

  fs::path root_;
  Engine engine_;
};

TEST_F(StaticFilesTest, ServesFilesWithTheirContentType) {
  Response page = Run(http::verb::get, "/docs/index.html");
  EXPECT_EQ(page.result_int(), 200u);
  EXPECT_EQ(page.body(), "<h1>docs</h1>");
  EXPECT_EQ(page[http::field::content_type], "text/html; charset=utf-8");

  Response swagger = Run(http::verb::get, "/docs/api/swagger.json");
  EXPECT_EQ(swagger.body(), "{}");
  EXPECT_EQ(swagger[http::field::content_type], "application/json");

  // A link is followed as long as its target stays inside the served folder.
  EXPECT_EQ(Run(http::verb::get, "/docs/alias").body(), "<h1>docs</h1>");
}

TEST_F(StaticFilesTest, HeadGivesLengthWithoutBody) {
  Response head = Run(http::verb::head, "/docs/index.html");
  EXPECT_EQ(head.result_int(), 200u);
  // The length is that of the page a GET would return: 4 for the opening tag, 4 for "docs" and 5
  // for the closing tag.
  EXPECT_EQ(head[http::field::content_length], "13");
  EXPECT_EQ(head[http::field::content_type], "text/html; charset=utf-8");
  EXPECT_EQ(head.body(), "");
}

TEST_F(StaticFilesTest, RefusesEverythingButFilesInsideRoot) {
  // The zero byte is written percent-encoded, since a raw one would end the C string early.
  for (const char* target : {
           "/docs/",                       // the root itself
           "/docs/api",                    // a directory, even with an index.html
           "/docs/api/",
           "/docs/missing.txt",
           "/docs/../secret.txt",          // climbing out
           "/docs/%2e%2e/secret.txt",
           "/docs/api/../../secret.txt",
           "/docs/escape",                 // a link that leads out
           "/docs/index.html%00.txt",
       }) {
    Response res = Run(http::verb::get, target);
    EXPECT_EQ(res.result_int(), 404u) << target;
    EXPECT_EQ(res.body(), "404 page not found") << target;
  }
}

}  // namespace
}  // namespace router
