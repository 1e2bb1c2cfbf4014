// The operational series of GET /metrics on the running service: requests, a
// statement the database refuses, configuration reloads and imports move
// them, and promtool accepts the exposition.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "tests/support/eventually.h"
#include "tests/support/seeded_suite.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Every province insert of this name is refused by the database itself.
constexpr const char* kRefusedName = "Refused By The Database";
// The name is pasted into an SQL string literal, so it must not contain a single quote. RETURN NEW
// lets every other insert through unchanged. The exception fails the statement but not the
// connection, which is why the tests expect it under the kind "statement".
const std::string kRefusingTrigger = std::string(R"(
CREATE FUNCTION refuse_province() RETURNS trigger AS $$
BEGIN
  IF NEW.name = ')") + kRefusedName + R"(' THEN RAISE EXCEPTION 'province refused'; END IF;
  RETURN NEW;
END $$ LANGUAGE plpgsql;
CREATE TRIGGER refuse_province BEFORE INSERT ON province FOR EACH ROW EXECUTE FUNCTION refuse_province();
)";

// The samples of an exposition by their series ("name{labels}" as written).
using Samples = std::map<std::string, double>;

// Turns the exposition into a map that tests can compare before and after an action. Comment lines
// (HELP and TYPE) and empty lines are skipped, and a series that appears twice keeps its last
// value.
Samples Parse(const std::string& text) {
  Samples samples;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    // Splits at the last blank because label values may contain blanks themselves. For example,
    // http_open_connections 3 gives the key "http_open_connections" and the value 3. A timestamp
    // after the value would be taken for the value, so the parser relies on samples without one.
    const size_t space = line.rfind(' ');
    samples[line.substr(0, space)] = std::strtod(line.c_str() + space + 1, nullptr);
  }
  return samples;
}

// Builds a CSV for an import: Provinces(2, "Metric Job") gives the header "name" and the rows
// "Metric Job 1" and "Metric Job 2". The running number keeps the names distinct.
std::string Provinces(int count, const std::string& prefix) {
  std::string out = "name\n";
  for (int i = 1; i <= count; ++i) out += prefix + " " + std::to_string(i) + "\n";
  return out;
}

// All tests here share one running service, and its counters only grow. The tests therefore scrape
// first, act, scrape again and compare the difference, so they do not depend on what earlier tests
// have counted. Gauges that return to rest are compared with fixed values.
class Metrics : public support::SeededSuite<> {
 protected:
  static void SetUpTestSuite() { Start({.sql = kRefusingTrigger}); }

  // The request carries no login token, so the series are read without a session.
  static std::string ScrapeText() {
    auto reply = S().Api().Client().Get("/metrics");
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.body;
  }
  static Samples Scrape() { return Parse(ScrapeText()); }

  // The sample of `series`, failing the test when the exposition lacks it.
  static double At(const Samples& samples, const std::string& series) {
    auto found = samples.find(series);
    if (found == samples.end()) {
      // Records the failure without ending the test, since a function that returns a value cannot
      // use a fatal assertion. The -1 is a value no counter can have.
      ADD_FAILURE() << "no series " << series;
      return -1;
    }
    return found->second;
  }

  // Scrapes until the sample of `series` satisfies `holds`; the last scrape.
  template <class Holds>
  static Samples ScrapeUntil(const std::string& series, Holds holds, std::chrono::milliseconds limit = 20s) {
    // Lives outside the polling lambda, so the scrape that met the condition is the one returned
    // and further series can be read from the same moment. After a timeout the last scrape is
    // returned and the failure is already recorded.
    Samples samples;
    const bool reached = support::Eventually(
        [&] {
          samples = Scrape();
          auto found = samples.find(series);
          // A series that is still absent only means another round. Polling can miss values in
          // between, so an equality suits a counter that comes to rest at the value, and a moving
          // one needs a lower bound.
          return found != samples.end() && holds(found->second);
        },
        limit);
    EXPECT_TRUE(reached) << series << " never reached the expected value; the service's console:\n"
                         << S().Api().Stderr();
    return samples;
  }
};

// promtool's verdict on the exposition (and its lint findings), with the
// series of every part present: requests, statements, Redis, imports.
TEST_F(Metrics, PromtoolAcceptsTheExpositionWithEverySeries) {
  // Sends one guarded read through the service first, so that the database and the login lookup
  // have been used before the scrape.
  ASSERT_EQ(S().Call(S().admin, "GET", std::string("/master-data/provinces/") + support::seed::kJakartaProvince).status,
            200);
  const std::string text = ScrapeText();
  for (const char* family :
       {"http_requests_total counter", "http_open_connections gauge", "http_worker_pool_workers gauge",
        "http_worker_pool_busy_workers gauge", "http_worker_pool_queued_requests gauge",
        "http_worker_pool_refused_requests_total counter", "db_pool_open_connections gauge",
        "db_pool_in_use_connections gauge", "db_pool_waiting_callers gauge", "db_pool_errors_total counter",
        "db_statement_duration_seconds histogram", "redis_commands_total counter",
        "redis_command_errors_total counter", "import_jobs_running gauge", "import_rows_processed_total counter",
        "import_jobs_ended_total counter", "config_reloads_total counter", "config_reload_failures_total counter",
        "config_last_reload_successful gauge", "config_last_reload_success_timestamp_seconds gauge",
        "log_queue_bytes gauge", "freight_admin_build_info gauge", "process_resident_memory_bytes gauge"}) {
    // The newlines on both sides tie the match to a whole line, so a family with a longer name or
    // of another type does not pass for this one.
    EXPECT_NE(text.find(std::string("\n# TYPE ") + family + "\n"), std::string::npos) << family;
  }
  EXPECT_TRUE(std::regex_search(
      text, std::regex("\nfreight_admin_build_info\\{version=\"[^\"]+\",commit=\"([0-9a-f]{40}|unknown)\"\\} 1\n")))
      << text;

  const std::filesystem::path file = S().Api().Root() / "exposition.txt";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // promtool opens it.
  std::ofstream(file) << text;
  // The shell reads the path between single quotes, so it must not contain one. Error output is
  // merged into the pipe, so lint findings end up in the verdict too.
  const std::string command = "promtool check metrics < '" + file.string() + "' 2>&1";
  FILE* run = popen(command.c_str(), "r");
  ASSERT_NE(run, nullptr);
  std::string verdict;
  char buffer[4096];
  // Reads until the pipe is at its end, before pclose waits for the command. Otherwise a long
  // verdict could fill the pipe and keep the command from ending.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, run)) > 0;) verdict.append(buffer, n);
  const int status = pclose(run);
  // WEXITSTATUS means something only after a normal exit, hence the order. If promtool is not
  // installed, the shell ends with 127 and the test fails here with the shell's message.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "promtool (from Debian's prometheus package) says:\n"
                                                             << verdict;
  // Success alone is not enough: any printed remark fails the test as well.
  EXPECT_EQ(verdict, "") << text;
}

// Sends five reads and one insert that the trigger refuses, then checks how far each series moved
// between the two scrapes.
TEST_F(Metrics, RequestsAndARefusedStatementMoveTheServerAndPoolSeries) {
  const Samples before = Scrape();
  for (int i = 0; i < 5; ++i) {
    auto one = S().Call(S().admin, "GET", std::string("/master-data/provinces/") + support::seed::kJakartaProvince);
    ASSERT_EQ(one.status, 200) << one.body;
  }
  auto refused = S().Call(S().admin, "POST", "/master-data/provinces/", json{{"name", kRefusedName}});
  EXPECT_GE(refused.status, 400) << refused.body;
  const Samples after = Scrape();

  const std::string statement_errors = R"(db_pool_errors_total{pool="master",kind="statement"})";
  // Exactly one more, as the trigger refuses one insert and the other five requests are plain
  // reads.
  EXPECT_EQ(At(after, statement_errors), At(before, statement_errors) + 1);
  for (const char* kind : {"connection", "busy"}) {
    const std::string series = std::string(R"(db_pool_errors_total{pool="master",kind=")") + kind + "\"}";
    EXPECT_EQ(At(after, series), At(before, series)) << series;
  }
  // Adds up both pools, so the test does not depend on which of them serves the reads.
  double timed_before = 0, timed_after = 0;
  for (const char* pool : {"master", "slave"}) {
    const std::string count = std::string(R"(db_statement_duration_seconds_count{pool=")") + pool + "\"}";
    timed_before += At(before, count);
    timed_after += At(after, count);
    // Histogram buckets are cumulative, so the one without an upper limit must hold every
    // observation and equal the count.
    EXPECT_EQ(At(after, std::string(R"(db_statement_duration_seconds_bucket{pool=")") + pool + R"(",le="+Inf"})"),
              At(after, count));
    EXPECT_GE(At(after, std::string(R"(db_pool_open_connections{pool=")") + pool + "\"}"), 1) << pool;
    EXPECT_EQ(At(after, std::string(R"(db_pool_waiting_callers{pool=")") + pool + "\"}"), 0) << pool;
  }
  // Five reads and one insert make six. It is a lower bound because a request may run further
  // statements.
  EXPECT_GE(timed_after, timed_before + 6) << "five reads by id and the refused insert, at least";

  // Summed over both connections for the same reason as the statements: which one serves the login
  // lookup is left open.
  const double redis_before =
      At(before, R"(redis_commands_total{connection="master"})") + At(before, R"(redis_commands_total{connection="slave"})");
  const double redis_after =
      At(after, R"(redis_commands_total{connection="master"})") + At(after, R"(redis_commands_total{connection="slave"})");
  EXPECT_GE(redis_after, redis_before + 6) << "each guarded request reads its login record";
  EXPECT_EQ(At(after, R"(redis_command_errors_total{connection="master"})"),
            At(before, R"(redis_command_errors_total{connection="master"})"));

  // The scrape itself holds a connection and runs on a worker.
  EXPECT_GE(At(after, "http_open_connections"), 1);
  EXPECT_GE(At(after, "http_worker_pool_busy_workers"), 1);
  EXPECT_GE(At(after, "http_worker_pool_workers"), At(after, "http_worker_pool_busy_workers"));
  // The test sends its requests one after another, so nothing has to wait for a worker and nothing
  // is turned away.
  EXPECT_EQ(At(after, "http_worker_pool_queued_requests"), 0);
  EXPECT_EQ(At(after, "http_worker_pool_refused_requests_total"), 0);
  EXPECT_GE(At(after, "log_queue_bytes"), 0);
}

// A reload counts, an unreadable file counts as a failure and leaves the last
// good time alone, and the pool counts go on over the reopened pools.
TEST_F(Metrics, ReloadsAndUnreadableFilesAreCounted) {
  // Writes the configuration three times: good, broken, good. Each write is awaited before the
  // next one, because two writes in quick succession could be read as one and the totals would
  // then be short.
  const Samples start = Scrape();
  EXPECT_EQ(At(start, "config_last_reload_successful"), 1);
  const double started_at = At(start, "config_last_reload_success_timestamp_seconds");
  EXPECT_GT(started_at, 1.7e9) << "the start's read is a good one";
  const std::string statement_errors = R"(db_pool_errors_total{pool="master",kind="statement"})";

  // Writes the same settings again: a reload is counted for the write, even though no value
  // changes.
  S().Api().WriteConfig(S().Settings());
  const double reloads = At(start, "config_reloads_total");
  Samples reloaded = ScrapeUntil("config_reloads_total", [&](double n) { return n == reloads + 1; });
  EXPECT_EQ(At(reloaded, "config_reload_failures_total"), At(start, "config_reload_failures_total"));
  EXPECT_EQ(At(reloaded, "config_last_reload_successful"), 1);
  EXPECT_GT(At(reloaded, "config_last_reload_success_timestamp_seconds"), started_at);

  // The JSON stops after an opening brace, so it cannot be parsed.
  std::ofstream(S().Api().Root() / "config.json") << "{\"env\": \"test\", \"config\": {";
  // A failed read counts as a reload too, so the total reaches start + 2 while the failures reach
  // start + 1.
  Samples broken = ScrapeUntil("config_reloads_total", [&](double n) { return n == reloads + 2; });
  EXPECT_EQ(At(broken, "config_reload_failures_total"), At(start, "config_reload_failures_total") + 1);
  EXPECT_EQ(At(broken, "config_last_reload_successful"), 0);
  EXPECT_EQ(At(broken, "config_last_reload_success_timestamp_seconds"),
            At(reloaded, "config_last_reload_success_timestamp_seconds"));

  S().Api().WriteConfig(S().Settings());
  // The gauge is 0 after the broken file, so seeing 1 again proves that the third write has been
  // read.
  Samples restored = ScrapeUntil("config_last_reload_successful", [](double ok) { return ok == 1; });
  EXPECT_EQ(At(restored, "config_reloads_total"), reloads + 3);
  // The file is read before the stores reconnect: a request during the
  // reconnection may be refused before it reaches the database.
  support::HttpReply refused;
  // Repeats only while the answer is 401, which comes before any insert is tried. The loop stops
  // at the first other answer, so the refused insert reaches the database once, and the check
  // below can ask for exactly one more statement error.
  EXPECT_TRUE(support::Eventually([&] {
    refused = S().Call(S().admin, "POST", "/master-data/provinces/", json{{"name", kRefusedName}});
    return refused.status != 401;
  }));
  EXPECT_GE(refused.status, 400) << refused.body;
  EXPECT_EQ(At(Scrape(), statement_errors), At(start, statement_errors) + 1)
      << "the counts of the pools before the reloads go on";
}

TEST_F(Metrics, ImportsCountTheirRowsAndJobsTheirEnds) {
  const Samples before = Scrape();
  const std::string imported = R"(import_rows_processed_total{result="imported"})";
  const std::string skipped = R"(import_rows_processed_total{result="skipped"})";
  const std::string completed = R"(import_jobs_ended_total{outcome="completed"})";
  const std::string stopped = R"(import_jobs_ended_total{outcome="stopped"})";

  // The second row holds the lone byte E9, which is not valid UTF-8. It is skipped while the rows
  // around it are stored, hence two imported and one skipped.
  auto sync = S().Import(S().admin, "provinces", "few.csv", "name\nMetric Row 1\nMetric Row \xE9\nMetric Row 3\n");
  ASSERT_EQ(sync.status, 200) << sync.body;
  // This small file is finished when the reply arrives, so a single scrape is enough.
  const Samples synced = Scrape();
  EXPECT_EQ(At(synced, imported), At(before, imported) + 2);
  EXPECT_EQ(At(synced, skipped), At(before, skipped) + 1);

  auto job = S().Import(S().admin, "provinces", "job.csv", Provinces(10000, "Metric Job"));
  ASSERT_EQ(job.status, 200) << job.body;
  // A file of this size runs as a job that goes on after the reply, so the test waits for the
  // job's end to be counted before it compares the rows.
  const Samples done = ScrapeUntil(completed, [&](double n) { return n == At(before, completed) + 1; }, 60s);
  // The baseline was taken before the small import, so its 2 rows are added to the 10000 of the
  // job.
  EXPECT_EQ(At(done, imported), At(before, imported) + 2 + 10000);
  EXPECT_EQ(At(done, "import_jobs_running"), 0);

  // Large enough that the job should still be running when the stop request arrives.
  auto big = S().Import(S().admin, "provinces", "big.csv", Provinces(20000, "Metric Stop"));
  ASSERT_EQ(big.status, 200) << big.body;
  const std::string id = support::Data(big)["job_id"];
  // Waits for 500 rows beyond the last job, so the stop meets a job that is already storing rows.
  // It is a lower bound because the counter keeps moving between two scrapes.
  const Samples running = ScrapeUntil(imported, [&](double n) { return n >= At(done, imported) + 500; }, 60s);
  EXPECT_EQ(At(running, "import_jobs_running"), 1);
  auto stop = S().Call(S().admin, "POST", "/master-data/provinces/import/stop", json{{"job_id", id}});
  ASSERT_EQ(stop.status, 200) << stop.body;
  const Samples ended = ScrapeUntil(stopped, [&](double n) { return n == At(before, stopped) + 1; }, 60s);
  EXPECT_EQ(At(ended, "import_jobs_running"), 0);
  // A stopped job is counted under its own outcome only: neither the completed nor the failed ends
  // may move.
  EXPECT_EQ(At(ended, completed), At(done, completed));
  EXPECT_EQ(At(ended, R"(import_jobs_ended_total{outcome="failed"})"),
            At(before, R"(import_jobs_ended_total{outcome="failed"})"));
}

}  // namespace
