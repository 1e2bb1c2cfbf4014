/*
 * Runs Config against real files, each test in a temporary directory of its own. Most tests start
 * with Loaded, which writes the file, loads it and registers a callback that counts reloads in
 * changes_. They then rewrite, replace or move the file and poll with Eventually, because a reload
 * arrives some time after the write. Where nothing is expected to happen, they sleep for several
 * quiet periods of the watcher before checking.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "internal/config/config.h"
#include "internal/config/file_watcher.h"
#include "tests/support/eventually.h"

namespace config {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using support::Eventually;

// Truncates and writes in place, so a reader can meet the file empty or half written; ReplaceFile
// avoids that state.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

// Replaces the file in one step, as editors that save through a temporary do.
void ReplaceFile(const fs::path& path, const std::string& text) {
  // The temporary lies in the same directory, so the rename stays within one file system and swaps
  // the file in a single step.
  fs::path temporary = path.string() + ".tmp";
  WriteFile(temporary, text);
  fs::rename(temporary, path);
}

class ConfigFile : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so it needs this mutable string; dir_ is
    // taken from it afterwards.
    std::string pattern = (fs::temp_directory_path() / "config-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ / "config.json";
  }
  void TearDown() override {
    // Released before the directory goes, so the removal is not taken for a change, and before
    // changes_ is destroyed, which the registered callback still refers to.
    config_.reset();
    fs::remove_all(dir_);
  }

  // Load runs no callbacks and the counter is registered after it, so changes_ stays 0 until the
  // first reload that takes the file.
  std::shared_ptr<Config> Loaded(const std::string& text) {
    WriteFile(path_, text);
    config_ = NewConfig(path_.string());
    config_->Load();
    config_->RegisterOnChangeCallback([this] { ++changes_; });
    return config_;
  }

  fs::path dir_;
  fs::path path_;
  std::shared_ptr<Config> config_;
  // Atomic because the callback can run on another thread than the test that polls it.
  std::atomic<int> changes_{0};
};

// The dev port is a number and the prod port is text, and "App" and "Port" are in mixed case to
// exercise the folding. The first "dev" in the text is the value of "env"; tests that switch the
// environment search for it and rely on that order.
constexpr const char* kTwoBlocks = R"({
  "env": "dev",
  "config": {
    "dev": {"App": {"Port": 8080, "host": "localhost"}, "jwt": {"expiry_time": 1000000}},
    "prod": {"app": {"port": "9090"}}
  }
})";

TEST_F(ConfigFile, GetFollowsTheDottedKeyInsideTheEnvironmentBlock) {
  auto config = Loaded(kTwoBlocks);
  EXPECT_EQ(config->Env(), "dev");
  EXPECT_EQ(GetText(*config, "app.port"), "8080");
  EXPECT_EQ(config->Get("APP.PORT"), config->Get("app.port"));
  EXPECT_EQ(config->Get("App.Host"), Value("localhost"));
  // 1000000 reaches the bound where the text form turns to an exponent, so it does not read
  // "1000000".
  EXPECT_EQ(GetText(*config, "jwt.expiry_time"), "1e+06");
  // A key may stop at an object; the whole block comes back, with its member names folded to lower
  // case.
  EXPECT_EQ(config->Get("app"), Value::parse(R"({"port": 8080, "host": "localhost"})"));
}

TEST_F(ConfigFile, MissingMembersFindNothing) {
  auto config = Loaded(kTwoBlocks);
  // In turn: a missing member, a missing block, a step below a number, and two keys that end in an
  // empty part. The empty key becomes "config.dev.", which looks for a member named "" instead of
  // returning the dev block.
  for (const char* key : {"app.missing", "nothing", "app.port.deeper", "", "app."}) {
    EXPECT_FALSE(config->Get(key).has_value()) << key;
  }
}

TEST_F(ConfigFile, SecondsTakeTheFallbackWhenAbsentAndRefuseAnythingButPositiveWholeNumbers) {
  auto config = Loaded(R"({"env": "dev", "config": {"dev": {"app": {
    "number": 45, "text": "90", "none": null, "zero": 0, "negative": -5, "fraction": 1.5, "word": "soon",
    "million": 1000000}}}})");
  EXPECT_EQ(GetSeconds(*config, "app.absent", 30s).value(), 30s);
  // A JSON null has an empty text form and counts as absent, not as a malformed number.
  EXPECT_EQ(GetSeconds(*config, "app.none", 30s).value(), 30s);
  EXPECT_EQ(GetSeconds(*config, "app.number", 30s).value(), 45s);
  EXPECT_EQ(GetSeconds(*config, "app.text", 30s).value(), 90s);
  // "app.million" fails although it is a positive whole number: its text form is "1e+06", which
  // does not parse as one. Written as the text "1000000" it would pass.
  for (const char* key : {"app.zero", "app.negative", "app.fraction", "app.word", "app.million"}) {
    auto seconds = GetSeconds(*config, key, 30s);
    ASSERT_FALSE(seconds.ok()) << key;
    EXPECT_TRUE(seconds.message().starts_with(std::string(key) + ": ")) << seconds.message();
  }
}

TEST_F(ConfigFile, LargeByteCountsAreWrittenAsTextAndTheRefusalNamesTheUnit) {
  auto config = Loaded(R"({"env": "dev", "config": {"dev": {"app": {
    "text": "268435456", "number": 268435456, "zero": 0}}}})");
  // The quoted number keeps its digits, while the bare one turns into "2.68435456e+08" and is
  // refused below.
  EXPECT_EQ(GetPositiveWhole(*config, "app.text", 1, "bytes").value(), 268435456);
  EXPECT_EQ(GetPositiveWhole(*config, "app.absent", 16384, "bytes").value(), 16384);
  EXPECT_FALSE(GetPositiveWhole(*config, "app.number", 1, "bytes").ok()) << "2.68435456e+08 is no whole number";
  EXPECT_EQ(GetPositiveWhole(*config, "app.zero", 1, "bytes").message(),
            "app.zero: must be a positive number of bytes, not 0");
}

TEST_F(ConfigFile, EnvironmentNamingNoBlockFindsNothing) {
  // Without "env" the name is empty and the key becomes "config..a", whose middle part matches no
  // block; "qa" is a name, but no block has it.
  for (const char* text : {R"({"config": {"dev": {"a": 1}}})", R"({"env": "qa", "config": {"dev": {"a": 1}}})"}) {
    auto config = Loaded(text);
    EXPECT_FALSE(config->Get("a").has_value()) << text;
  }
}

TEST_F(ConfigFile, UnreadableFileEndsTheProcess) {
  // The threadsafe style runs the test binary afresh for the child instead of only forking, which
  // matters when other threads may exist. The exit happens in that child, and the pattern is
  // matched against its standard error.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto config = NewConfig((dir_ / "absent.json").string());
  EXPECT_EXIT(config->Load(), testing::ExitedWithCode(1), "Failed To Read Configuration File: open ");
  WriteFile(path_, "{ not json");
  config = NewConfig(path_.string());
  EXPECT_EXIT(config->Load(), testing::ExitedWithCode(1), "Failed To Read Configuration File: parse ");
}

TEST_F(ConfigFile, ChangingEnvSwitchesTheBlockAndRunsCallbacks) {
  auto config = Loaded(kTwoBlocks);
  std::string changed = kTwoBlocks;
  // Replaces the five characters of the first "dev" with its quotes, which is the value of "env";
  // the block of that name further down stays.
  changed.replace(changed.find("\"dev\""), 5, "\"prod\"");
  WriteFile(path_, changed);

  // The port changes before the callback runs, so waiting for both covers the whole reload.
  ASSERT_TRUE(Eventually([&] { return changes_ > 0 && GetText(*config, "app.port") == "9090"; }));
  EXPECT_EQ(config->Env(), "prod");
}

TEST_F(ConfigFile, InvalidJsonKeepsTheRunningConfigurationAndRunsNoCallback) {
  auto config = Loaded(kTwoBlocks);
  WriteFile(path_, R"({"env": "prod", "config": )");
  // The next good save is reloaded; the bad one before it ran nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(FileWatcher::kQuietPeriodMs * 3));
  // There is no event to poll for when nothing should happen, so the sleep above leaves time for a
  // wrong reload to show itself.
  EXPECT_EQ(changes_, 0);
  EXPECT_EQ(config->Env(), "dev");
  EXPECT_EQ(GetText(*config, "app.port"), "8080");

  std::string changed = kTwoBlocks;
  changed.replace(changed.find("\"dev\""), 5, "\"prod\"");
  WriteFile(path_, changed);
  // Exactly 1 rather than more than 0: the broken save must not have added a call of its own.
  ASSERT_TRUE(Eventually([&] { return changes_ == 1; }));
  EXPECT_EQ(GetText(*config, "app.port"), "9090");
}

TEST_F(ConfigFile, ChangesInQuickSuccessionAreOneReload) {
  Loaded(kTwoBlocks);
  for (int i = 0; i < 5; ++i) {
    // The content stays the same, so a reload follows from the write itself and not from a
    // difference in the settings.
    WriteFile(path_, kTwoBlocks);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(Eventually([&] { return changes_ > 0; }));
  // The first callback may be followed by a second one; three more quiet periods give it time to
  // arrive before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(FileWatcher::kQuietPeriodMs * 3));
  EXPECT_EQ(changes_, 1);
}

// A log written beside the configuration file keeps its directory busy; the
// quiet period that ends a change is the configuration file's own.
TEST_F(ConfigFile, ABusyFileBesideTheConfigurationDoesNotHoldUpItsReload) {
  auto config = Loaded(kTwoBlocks);
  std::atomic<bool> done{false};
  std::thread neighbour([&] {
    // endl flushes each line, so the directory sees a write about every 20 ms for as long as the
    // test waits.
    for (std::ofstream log(dir_ / "service.log"); !done; std::this_thread::sleep_for(20ms)) log << "line" << std::endl;
  });
  std::string changed = kTwoBlocks;
  changed.replace(changed.find("\"dev\""), 5, "\"prod\"");
  ReplaceFile(path_, changed);
  // If the log's writes restarted the quiet period, it would not end and this wait would run out.
  // EXPECT lets the test go on after a failure, so the thread is still stopped and joined;
  // destroying a joinable thread ends the process.
  EXPECT_TRUE(Eventually([&] { return changes_ == 1; }, 3s));
  done = true;
  neighbour.join();
  EXPECT_EQ(config->Env(), "prod");
}

TEST_F(ConfigFile, ReloadsAreCountedWithTheirFailuresAndTheLastGoodRead) {
  // Taken from the same clock as NoteRead uses, so the two times can be compared.
  const double before_load = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto config = Loaded(kTwoBlocks);
  const Config::Reloads loaded = config->ReloadStats();
  // Load's own read is not an attempt, though it does set the time of the last success.
  EXPECT_EQ(loaded.attempts, 0u);
  EXPECT_EQ(loaded.failures, 0u);
  EXPECT_TRUE(loaded.last_succeeded);
  EXPECT_GE(loaded.last_success_seconds, before_load) << "the start's read is the first good one";

  WriteFile(path_, R"({"env": "prod", "config": )");
  ASSERT_TRUE(Eventually([&] { return config->ReloadStats().attempts == 1; }));
  const Config::Reloads broken = config->ReloadStats();
  EXPECT_EQ(broken.failures, 1u);
  EXPECT_FALSE(broken.last_succeeded);
  // A failed read leaves the time of the last good one standing, so it shows how old the running
  // settings are.
  EXPECT_EQ(broken.last_success_seconds, loaded.last_success_seconds);

  ReplaceFile(path_, kTwoBlocks);
  ASSERT_TRUE(Eventually([&] { return config->ReloadStats().attempts == 2; }));
  const Config::Reloads mended = config->ReloadStats();
  EXPECT_EQ(mended.failures, 1u);
  EXPECT_TRUE(mended.last_succeeded);
  EXPECT_GT(mended.last_success_seconds, loaded.last_success_seconds);
}

TEST_F(ConfigFile, CallbacksRunInRegistrationOrder) {
  auto config = Loaded(kTwoBlocks);
  std::mutex lock;
  std::vector<int> order;
  for (int i = 1; i <= 3; ++i) {
    // i is captured by value, since each callback needs the number of its own round; the lock
    // guards order between the callbacks and the polling test.
    config->RegisterOnChangeCallback([&, i] {
      std::lock_guard guard(lock);
      order.push_back(i);
    });
  }
  ReplaceFile(path_, kTwoBlocks);
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard guard(lock);
    return order.size() >= 3;
  }));
  std::lock_guard guard(lock);
  // Only the first three entries are compared, because another reload would append 1, 2, 3 again.
  EXPECT_EQ((std::vector<int>(order.begin(), order.begin() + 3)), (std::vector<int>{1, 2, 3}));
}

// config.json links to current/config.json and current links to v1, so the switch changes a link
// in the middle of the path while config.json itself is untouched.
TEST_F(ConfigFile, SwitchOfASymlinkedTargetCountsAsAChange) {
  fs::create_directory(dir_ / "v1");
  fs::create_directory(dir_ / "v2");
  WriteFile(dir_ / "v1" / "config.json", R"({"env": "dev", "config": {"dev": {"version": 1}}})");
  WriteFile(dir_ / "v2" / "config.json", R"({"env": "dev", "config": {"dev": {"version": 2}}})");
  fs::create_directory_symlink("v1", dir_ / "current");
  fs::create_symlink("current/config.json", path_);
  config_ = NewConfig(path_.string());
  config_->Load();
  ASSERT_EQ(GetText(*config_, "version"), "1");

  fs::create_directory_symlink("v2", dir_ / "next");
  // Renaming over the old link leaves no moment in which current is missing.
  fs::rename(dir_ / "next", dir_ / "current");
  EXPECT_TRUE(Eventually([&] { return GetText(*config_, "version") == "2"; }));
}

TEST_F(ConfigFile, AFileRemovedOrMovedAwayAndWrittenAgainIsStillWatched) {
  auto config = Loaded(kTwoBlocks);
  std::string changed = kTwoBlocks;
  changed.replace(changed.find("\"dev\""), 5, "\"prod\"");

  // Removal and rename both put a new file under the old name, so a watch tied to the old file
  // would miss what is written next. The two documents alternate between ports 9090 and 8080, so
  // each wait is met only by a fresh read.
  fs::remove(path_);
  WriteFile(path_, changed);
  ASSERT_TRUE(Eventually([&] { return GetText(*config, "app.port") == "9090"; }));

  fs::rename(path_, dir_ / "config.json.old");
  WriteFile(path_, kTwoBlocks);
  ASSERT_TRUE(Eventually([&] { return GetText(*config, "app.port") == "8080"; }));
  EXPECT_TRUE(config->Watching());
}

TEST_F(ConfigFile, ReadersNeverSeeADocumentWithAnotherEnvironmentName) {
  // In each document the block the other name selects holds a marker that
  // only a mixed read of document and name can return.
  const std::string documents[] = {
      R"({"env": "a", "config": {"a": {"marker": "A"}, "b": {"marker": "mixed"}}})",
      R"({"env": "b", "config": {"a": {"marker": "mixed"}, "b": {"marker": "B"}}})",
  };
  auto config = Loaded(documents[0]);
  std::atomic<bool> stop{false};
  std::atomic<int> bad_reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        std::string marker = GetText(*config, "marker");
        // An empty text counts as bad too: it would mean that the name selected no block or no
        // marker.
        if (marker != "A" && marker != "B") ++bad_reads;
      }
    });
  }
  for (int swap = 1; swap <= 20; ++swap) {
    // The test starts on documents[0] and odd rounds write documents[1], so each round changes
    // both the document and the name.
    ReplaceFile(path_, documents[swap % 2]);
    const char* expected = swap % 2 ? "B" : "A";
    // Waiting in each round makes every document take effect; writes in quick succession would
    // merge into fewer reloads and give the readers fewer swaps to observe.
    ASSERT_TRUE(Eventually([&] { return GetText(*config, "marker") == expected; })) << swap;
  }
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(bad_reads, 0);
}

}  // namespace
}  // namespace config
