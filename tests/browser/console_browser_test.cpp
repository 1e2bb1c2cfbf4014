// Runs the browser test of the documentation and the console's listings and
// imports (console.e2e.mjs, headless Chromium through playwright-core) against
// the real service: a fresh database with the schema, the demo seed and enough
// provinces for three pages, the service serving the project's docs/ folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>

#include "tests/support/seeded_service.h"
#include "tests/support/test_env.h"

namespace {

// The provinces of the country that the demo seed leaves out, so that the
// province listing has four pages of ten.
const char* kMoreAreas = R"SQL(
INSERT INTO province (name, created_by, created_on, updated_by, updated_on)
SELECT name, '01J0SEED030000000000000001', now(), '01J0SEED030000000000000001', now()
FROM unnest(ARRAY['Aceh', 'Sumatera Utara', 'Sumatera Barat', 'Riau', 'Kepulauan Riau', 'Jambi',
  'Sumatera Selatan', 'Kepulauan Bangka Belitung', 'Bengkulu', 'Lampung', 'Jawa Tengah', 'DI Yogyakarta',
  'Bali', 'Nusa Tenggara Barat', 'Nusa Tenggara Timur', 'Kalimantan Barat', 'Kalimantan Tengah',
  'Kalimantan Selatan', 'Kalimantan Timur', 'Kalimantan Utara', 'Sulawesi Utara', 'Gorontalo',
  'Sulawesi Tengah', 'Sulawesi Barat', 'Sulawesi Selatan', 'Sulawesi Tenggara', 'Maluku', 'Maluku Utara',
  'Papua', 'Papua Barat', 'Papua Barat Daya', 'Papua Tengah', 'Papua Pegunungan', 'Papua Selatan']) AS name;
INSERT INTO subdistrict (id, name, province_id, city_id, district_id, created_by, created_on, updated_by, updated_on)
VALUES ('01J0TEST110000000000000001', 'Senayan', '01J0SEED040000000000000001', '01J0SEED050000000000000001',
        '01J0SEED060000000000000001', '01J0SEED030000000000000001', now(), '01J0SEED030000000000000001', now());
INSERT INTO postal_code (postal_code, province_id, city_id, district_id, subdistrict_id, created_by, created_on,
                         updated_by, updated_on)
SELECT code, '01J0SEED040000000000000001', '01J0SEED050000000000000001', '01J0SEED060000000000000001',
       '01J0TEST110000000000000001', '01J0SEED030000000000000001', now(), '01J0SEED030000000000000001',
       to_char(now(), 'YYYY-MM-DD HH24:MI:SS.US+07:00')
FROM unnest(ARRAY['12190', '12110', '12120', '12130']) AS code;
)SQL";

TEST(ConsoleInBrowser, DocumentationAndListingConsoleWorkAgainstTheService) {
  REQUIRE_TEST_SERVERS();
  support::SeededService service("console_browser", {.sql = kMoreAreas, .docs = DOCS_DIR});

  const std::string command = "CONSOLE_BASE_URL=http://127.0.0.1:" + std::to_string(service.Api().Port()) +
                              " CONSOLE_DB=" + service.Db() +
                              " SCREENSHOT_DIR=" SCREENSHOT_DIR " node --test --test-reporter=tap " BROWSER_TEST_DIR
                              "/console.e2e.mjs 2>&1";
  FILE* run = popen(command.c_str(), "r");
  ASSERT_NE(run, nullptr) << "cannot run node";
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, run)) output.append(buffer, n);
  const int status = pclose(run);
  std::fputs(output.c_str(), stdout);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the browser test failed (its report is above)";
}

}  // namespace
