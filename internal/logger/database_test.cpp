/*
 * Runs SqlTraceLogger against a recording logger and inspects the level, message, location and
 * fields of what it wrote. Start times are set back from the current time, so slow statements are
 * simulated without waiting. A counter in the statement callback shows whether the text was
 * requested at all.
 */
#include <gtest/gtest.h>

#include "internal/logger/database.h"
#include "internal/logger/recording_logger.h"

namespace logger {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<std::string> Keys(const Fields& fields) {
  std::vector<std::string> keys;
  for (const auto& field : fields) keys.push_back(field.key);
  return keys;
}

class SqlTrace : public testing::Test {
 protected:
  // The adapter shares the recorder held at this moment, so replacing `recorder_` affects only
  // adapters created afterwards.
  SqlTraceLogger Adapter(int level, std::chrono::nanoseconds slow = 5s) { return {recorder_, level, slow}; }

  // The callback counts its calls through `this`, so a test can tell a statement that was never
  // built from one that was built and dropped.
  std::function<Statement()> Yields(std::string sql, int64_t rows) {
    return [this, sql, rows] {
      ++yields_;
      return Statement{sql, rows};
    };
  }

  std::shared_ptr<RecordingLogger> recorder_ = std::make_shared<RecordingLogger>();
  int yields_ = 0;
};

TEST_F(SqlTrace, FailureGivesOneErrorLineWithTheErrorField) {
  // The location is taken once and passed in, so the expected line number does not depend on where
  // the Trace call stands.
  Location here = Location::current();
  Adapter(kSqlInfo).Trace(Clock::now() - 10ms, Yields("INSERT INTO province ...", 0),
                          StatementError{"duplicate key value violates unique constraint"}, here);
  auto records = recorder_->Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, Level::Error);
  EXPECT_EQ(records[0].message, "[sql] query error");
  EXPECT_EQ(records[0].line, here.line());
  const Fields& fields = records[0].fields;
  ASSERT_EQ(Keys(fields), (std::vector<std::string>{"line", "elapsed", "rows", "sql", "error"}));
  // The caller text keeps the last directory and the file name, so the expectation does not depend
  // on where the sources are checked out.
  EXPECT_EQ(std::get<std::string>(fields[0].value), "logger/database_test.cpp:" + std::to_string(here.line()));
  // The clock is read again inside Trace, so the elapsed time can exceed the 10ms set here but
  // cannot fall below it.
  EXPECT_GE(std::get<std::chrono::nanoseconds>(fields[1].value), 10ms);
  EXPECT_EQ(std::get<int64_t>(fields[2].value), 0);
  EXPECT_EQ(std::get<std::string>(fields[3].value), "INSERT INTO province ...");
  EXPECT_EQ(std::get<std::string>(fields[4].value), "duplicate key value violates unique constraint");
}

TEST_F(SqlTrace, StatementsAreLoggedByDurationAndVerbosity) {
  const std::optional<StatementError> ok;
  const std::optional<StatementError> failed = StatementError{"boom"};
  const std::optional<StatementError> not_found = StatementError{"record not found", true};
  struct Case {
    const char* name;
    int level;
    std::chrono::nanoseconds slow;
    std::chrono::nanoseconds took;
    // A reference, so the three optionals above must outlive the table.
    const std::optional<StatementError>& err;
    // No value means that no line may be written.
    std::optional<Level> logged;
  } cases[] = {
      {"quick at info", kSqlInfo, 5s, 10ms, ok, Level::Info},
      {"slow at info", kSqlInfo, 5s, 6s, ok, Level::Warn},
      {"not found logs like success", kSqlInfo, 5s, 10ms, not_found, Level::Info},
      {"slow not found", kSqlInfo, 5s, 6s, not_found, Level::Warn},
      {"no threshold", kSqlInfo, 0s, 6s, ok, Level::Info},
      {"slow at warn", kSqlWarn, 5s, 6s, ok, Level::Warn},
      {"quick at warn", kSqlWarn, 5s, 10ms, ok, std::nullopt},
      {"slow at error", kSqlError, 5s, 6s, ok, std::nullopt},
      {"failure at error", kSqlError, 5s, 10ms, failed, Level::Error},
      {"failure when silent", kSqlSilent, 5s, 10ms, failed, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new recorder and a zeroed counter for each case keep earlier lines out of the counts; both
    // must be set before Adapter is called.
    recorder_ = std::make_shared<RecordingLogger>();
    yields_ = 0;
    Adapter(c.level, c.slow).Trace(Clock::now() - c.took, Yields("SELECT 1", 3), c.err);
    auto records = recorder_->Records();
    ASSERT_EQ(records.size(), c.logged ? 1u : 0u) << c.name;
    // A statement that is not logged must not have its text built, which spares that work at low
    // verbosity.
    EXPECT_EQ(yields_, c.logged ? 1 : 0) << c.name;
    if (c.logged) {
      EXPECT_EQ(records[0].level, *c.logged) << c.name;
      std::vector<std::string> keys{"line", "elapsed", "rows", "sql"};
      // A not-found statement carries no error field, even when it is logged as slow.
      if (*c.logged == Level::Error) keys.push_back("error");
      EXPECT_EQ(Keys(records[0].fields), keys) << c.name;
    }
  }
}

TEST_F(SqlTrace, MessagesNameTheQueryLayer) {
  // Six seconds exceed the fixture's default threshold of five, while the next call starts now and
  // stays below it.
  Adapter(kSqlInfo).Trace(Clock::now() - 6s, Yields("SELECT 1", 1), std::nullopt);
  Adapter(kSqlInfo).Trace(Clock::now(), Yields("SELECT 1", 1), std::nullopt);
  auto records = recorder_->Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, "[sql] slow query warning");
  EXPECT_EQ(records[1].message, "[sql] query execution");
}

TEST_F(SqlTrace, WarnAndErrorFormatPrintfStyleAtTheirVerbosity) {
  // The expected line is this one plus one, so the Warn call must stay directly below.
  unsigned line = Location::current().line() + 1;
  Adapter(kSqlWarn).Warn("pool %s has %d idle connections", "master", 3);
  // "%v" is not a printf conversion in C++; the adapter rewrites it to "%s" before formatting.
  Adapter(kSqlWarn).Error("failed to connect: %v", "timeout");
  Adapter(kSqlError).Warn("dropped at error verbosity");
  Adapter(kSqlSilent).Error("dropped when silent");
  Location service = Location::current();
  // The braces build a FormatAt with an explicit location, which replaces the place of the call in
  // the record. The doubled percent sign prints as one.
  Adapter(kSqlInfo).Error({"at %d%%", service}, 50);

  auto records = recorder_->Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].level, Level::Warn);
  EXPECT_EQ(records[0].message, "pool master has 3 idle connections");
  EXPECT_EQ(records[0].line, line);
  EXPECT_EQ(records[1].level, Level::Error);
  EXPECT_EQ(records[1].message, "failed to connect: timeout");
  EXPECT_EQ(records[2].message, "at 50%");
  EXPECT_EQ(records[2].line, service.line());
}

}  // namespace
}  // namespace logger
