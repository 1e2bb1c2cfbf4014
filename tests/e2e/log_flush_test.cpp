// Log lines are buffered off the request path; whatever is buffered when the
// process ends (SIGTERM, a fatal start-up error) still reaches the files and
// standard output.
#include <gtest/gtest.h>

#include <csignal>

#include <nlohmann/json.hpp>

#include "tests/support/api_process.h"

namespace {

using support::ApiProcess;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(LogFlush, SigtermWritesTheBufferedLinesAndEndsTheProcess) {
  REQUIRE_TEST_SERVERS();
  ApiProcess api(support::TestSettings(support::FreshDatabase("flush_term"), support::FreePort()));
  // The query string is a marker that no other log line contains, so finding it proves that this
  // request's line was written.
  ASSERT_EQ(api.Client().Get("/ping?probe=before-sigterm").status, 200);
  api.Signal(SIGTERM);
  // 128 plus the signal number is the shell's convention for a process ended by a signal; SIGTERM
  // is 15, so 143.
  EXPECT_EQ(api.WaitExit(), 128 + SIGTERM);
  EXPECT_TRUE(Has(api.AppLog(), R"("query":"probe=before-sigterm")")) << api.AppLog();
  EXPECT_TRUE(Has(api.Stdout(), R"(GET     "/ping?probe=before-sigterm")")) << api.Stdout();
}

// One way to break a valid configuration: spoil edits the settings before the start, and every
// entry in lines must then appear in the named log.
struct FatalCase {
  const char* name;
  std::function<void(nlohmann::json&)> spoil;
  const char* log;  // "app.log" or "db.log"
  std::vector<std::string> lines;
};

TEST(LogFlush, AFatalStartUpErrorWritesEveryLineBeforeIt) {
  REQUIRE_TEST_SERVERS();
  const FatalCase cases[] = {
      {"database unreachable", [](nlohmann::json& s) { s["database"]["master"]["port"] = support::FreePort(); },
       "app.log", {R"("msg":"Connect To Master DB")", R"("level":"fatal")"}},
      {"redis entry not an object", [](nlohmann::json& s) { s["redis"]["master"] = "not an object"; },
       "db.log", {R"("msg":"Parse config master")", R"("msg":"Parse paramater redis config error")"}},
  };
  for (const FatalCase& c : cases) {
    auto settings = support::TestSettings(support::FreshDatabase("flush_fatal"), support::FreePort());
    c.spoil(settings);
    // The process is expected to exit during start-up, so waiting for it to serve requests would
    // be waiting for something that does not come.
    ApiProcess api(settings, /*wait_until_serving=*/false);
    EXPECT_EQ(api.WaitExit(), 1) << c.name;
    // The conversion to std::string compares the text; two char pointers would compare addresses.
    const std::string log = c.log == std::string("app.log") ? api.AppLog() : api.DbLog();
    for (const std::string& line : c.lines) EXPECT_TRUE(Has(log, line)) << c.name << ": " << line << "\n" << log;
    EXPECT_TRUE(Has(api.Stdout(), "\tFATAL\t")) << c.name << "\n" << api.Stdout();
  }
}

}  // namespace
