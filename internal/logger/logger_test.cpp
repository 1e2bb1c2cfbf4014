/*
 * Checks the logging path from configuration to written line: how settings are read, which named
 * loggers come from them, how a line is spread over the outputs, and what happens when the file
 * cannot be written. Level and encoding tests use sinks in memory, while the registry and failure
 * tests write real files in a temporary directory. File output is batched, so those tests flush
 * before they look at it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/logger/line_sink.h"
#include "internal/logger/log_settings.h"
#include "internal/logger/logger.h"
#include "internal/logger/tee_logger.h"
#include "pkg/batchwriter/batch_writer.h"

namespace logger {
namespace {

namespace fs = std::filesystem;

// A configuration answering dotted keys from one block.
class BlockConfig : public config::ConfigInterface {
 public:
  explicit BlockConfig(config::Value block) : block_(std::move(block)) {}
  // Walks one level per part of the key: "database.logger" looks up "database", then "logger"
  // inside it. A missing member or a value that is not an object gives nothing, and the check
  // comes before the indexing because a const value cannot add a missing member.
  std::optional<config::Value> Get(const std::string& key) const override {
    const config::Value* node = &block_;
    std::stringstream parts(key);
    for (std::string part; std::getline(parts, part, '.');) {
      if (!node->is_object() || !node->contains(part)) return std::nullopt;
      node = &(*node)[part];
    }
    return *node;
  }
  void Load() override {}
  void RegisterOnChangeCallback(std::function<void()>) override {}

 private:
  config::Value block_;
};

class MemorySink : public LineSink {
 public:
  // Copies the line, since the view is only good for the call.
  void WriteLine(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// The lines of a log file, once every buffered line has been written.
std::vector<std::string> ReadLines(const fs::path& path) {
  // Lines reach the file from another thread after a short delay; without this flush the file
  // could still lack them.
  batchwriter::FlushAll();
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class LogDirectory : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable string, which afterwards
    // holds the real path.
    std::string pattern = (fs::temp_directory_path() / "logger-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string File(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST(TeeLogger, EveryLineGoesOnceToTheFileAndOnceToTheConsole) {
  auto file = std::make_shared<MemorySink>();
  auto console = std::make_shared<MemorySink>();
  // The two file outputs share one sink but accept separate levels: "d" and "i" pass the first,
  // "w" and "e" the second. An overlap would write a line twice, and the count of 4 would fail.
  TeeLogger log({{DebugAndInfo, Encoding::Json, file},
                 {WarnAndAbove, Encoding::Json, file},
                 {EveryLevel, Encoding::Console, console}});
  log.Debug("d");
  log.Info("i", {Int("n", 1)});
  log.Warn("w");
  log.Error("e");

  ASSERT_EQ(file->lines.size(), 4u);
  ASSERT_EQ(console->lines.size(), 4u);
  const char* levels[] = {"debug", "info", "warn", "error"};
  for (size_t i = 0; i < 4; ++i) {
    auto line = nlohmann::json::parse(file->lines[i]);
    EXPECT_EQ(line["level"], levels[i]);
    // rfind from position 0 tests for a prefix, which leaves the line number open so that edits to
    // this file do not break the test.
    EXPECT_EQ(line["caller"].get<std::string>().rfind("logger/logger_test.cpp:", 0), 0u);
  }
  EXPECT_EQ(nlohmann::json::parse(file->lines[1])["n"], 1);
  EXPECT_NE(console->lines[2].find("\tWARN\tlogger/logger_test.cpp:"), std::string::npos);
}

TEST(TeeLogger, FatalEndsTheProcessAfterWritingTheLine) {
  // This style runs the test binary anew for the child instead of only forking, which matters as
  // the batch writers may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto log = std::make_shared<TeeLogger>(std::vector<Output>{{EveryLevel, Encoding::Console, StandardOutput()}});
  EXPECT_EXIT(log->Fatal("cannot start"), testing::ExitedWithCode(1), "");
}

TEST(LogFileSettings, ReadsEachSettingOrKeepsItsDefault) {
  struct Case {
    const char* members;
    int max_size, max_backups, max_age;
    bool compress;
  } cases[] = {
      {R"({"filename": "a.log"})", 10, 5, 30, true},
      {R"({"filename": "a.log", "max_backups": 7})", 10, 7, 30, true},
      {R"({"filename": "a.log", "max_backups": "seven"})", 10, 5, 30, true},
      {R"({"filename": "a.log", "MaxSize": 20, "MAX_AGE": "0"})", 20, 5, 0, true},
      {R"({"filename": "a.log", "maxsize": "20"})", 20, 5, 30, true},
      {R"({"filename": "a.log", "max_age": 1000000, "max_backups": 2.5})", 10, 5, 30, true},
      {R"({"filename": "a.log", "compress": false})", 10, 5, 30, false},
      {R"({"filename": "a.log", "compress": "false"})", 10, 5, 30, true},
      {R"({"filename": "a.log", "compress": 0})", 10, 5, 30, true},
  };
  // Numbers may come as text, so "20" gives 20, and a "0" is kept as 0 and not taken for unset.
  // What is no whole number, such as "seven" or 2.5, leaves the default, and compress takes no
  // text or number at all.
  for (const auto& c : cases) {
    auto settings = ReadLogFileSettings(config::Value::parse(c.members));
    ASSERT_TRUE(settings) << c.members;
    EXPECT_EQ(settings->max_size, c.max_size) << c.members;
    EXPECT_EQ(settings->max_backups, c.max_backups) << c.members;
    EXPECT_EQ(settings->max_age, c.max_age) << c.members;
    EXPECT_EQ(settings->compress, c.compress) << c.members;
  }
}

TEST(LogFileSettings, FilenameIsRequiredTextMadeAbsolute) {
  auto settings = ReadLogFileSettings(config::Value::parse(R"({"FileName": "logs/../logs/app.log"})"));
  ASSERT_TRUE(settings);
  // The path is also normalized: "logs/../logs/app.log" becomes "logs/app.log" under the working
  // directory.
  EXPECT_EQ(settings->filename, (fs::current_path() / "logs/app.log").string());
  for (const char* members : {R"({"max_size": 1})", R"({"filename": 12})", R"("app.log")", "null"}) {
    EXPECT_FALSE(ReadLogFileSettings(config::Value::parse(members))) << members;
  }
}

TEST_F(LogDirectory, OnlyAnApplicationLogMakesDatabaseLinesShareItsFile) {
  auto registry = NewLogger(std::make_shared<BlockConfig>(config::Value{{"logger", {{"filename", File("app.log")}}}}));
  registry->Init();
  LogPtr app = registry->Get("APP");
  ASSERT_NE(app, nullptr);
  // The same object, not a second logger on the same file, so both names write through one sink
  // and their lines keep the order of the calls.
  EXPECT_EQ(registry->Get("DB"), app);

  registry->Get("DB")->Info("[sql] query execution", {String("sql", "SELECT 1")});
  app->Warn("Starting Apps");
  auto lines = ReadLines(File("app.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(lines[0])["sql"], "SELECT 1");
  EXPECT_EQ(nlohmann::json::parse(lines[1])["level"], "warn");
}

TEST_F(LogDirectory, EachConfiguredLoggerWritesItsOwnFile) {
  config::Value block = {{"logger", {{"filename", File("app.log")}}},
                         {"database", {{"logger", {{"filename", File("db/db.log")}, {"compress", false}}}}}};
  auto registry = NewLogger(std::make_shared<BlockConfig>(block));
  registry->Init();
  ASSERT_NE(registry->Get("APP"), nullptr);
  ASSERT_NE(registry->Get("DB"), nullptr);
  EXPECT_NE(registry->Get("APP"), registry->Get("DB"));
  registry->Get("DB")->Info("db line");
  EXPECT_EQ(ReadLines(File("db/db.log")).size(), 1u);
  // A configured file appears only with its first line: "APP" has logged nothing, while the "DB"
  // line also created the missing db directory.
  EXPECT_FALSE(fs::exists(File("app.log")));
}

// The fallback runs one way: "DB" may borrow the "APP" logger, but "APP" stays null when only the
// database has a usable file, as in the last case.
TEST_F(LogDirectory, WithoutAnApplicationLogTheNamesStayEmptyOrOwnTheirFile) {
  struct Case {
    config::Value block;
    bool database;
  } cases[] = {
      {config::Value::object(), false},
      {{{"logger", "app.log"}}, false},
      {{{"logger", {{"filename", 1}}}}, false},
      {{{"logger", {{"max_size", 1}}}, {"database", {{"logger", {{"filename", File("db.log")}}}}}}, true},
  };
  for (const auto& c : cases) {
    auto registry = NewLogger(std::make_shared<BlockConfig>(c.block));
    registry->Init();
    EXPECT_EQ(registry->Get("APP"), nullptr) << c.block.dump();
    EXPECT_EQ(registry->Get("DB") != nullptr, c.database) << c.block.dump();
    EXPECT_EQ(registry->Get("OTHER"), nullptr);
  }
}

// The log file cannot tell of its own failures: standard error hears of a
// failure that repeats once, and of each line too long for the file.
TEST_F(LogDirectory, FileFailuresGoToStandardErrorWithoutRepeats) {
  const fs::path blocker = dir_ / "logs";  // a file where the log directory should be
  std::ofstream(blocker).put('\n');
  const std::string filename = (blocker / "app.log").string();
  RotatingFileSink sink(rotatelog::Options{.filename = filename, .max_size_mb = 1});
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    sink.WriteLine("line\n");
    // Flushing after each line forces three separate failed writes; one batch of three lines would
    // not show that repeats are silenced.
    batchwriter::FlushAll();
  }
  // 1048576 + 1 bytes is one over the 1 MB limit. The sink reports this refusal within the call,
  // so no flush is needed before the captured text is read.
  sink.WriteLine(std::string(rotatelog::kMegabyte + 1, 'x'));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "log file " + filename + ": create log directory " + blocker.string() +
                ": Not a directory (further failures are not shown until the file is written again)\n"
                "log file " + filename + ": write length 1048577 exceeds maximum file size 1048576\n");
}

}  // namespace
}  // namespace logger
