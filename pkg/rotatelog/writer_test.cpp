/*
 * Runs Writer against real files in a temporary directory and compares the contents and names left
 * behind. A 1 MiB limit lets a few writes cause a rotation, and a clock held by the fixture fixes
 * the timestamps in backup names. Clean-up runs in the background, so the tests of its results
 * destroy the writer first, which waits for it. Where only an explicit Flush or Rotate should move
 * buffered data, the flush delay is an hour.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "pkg/rotatelog/writer.h"

namespace rotatelog {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// The 120 ms matter: backup names carry milliseconds, as in app-2024-05-01T09-49-27.120.log.
const TimePoint kNow = sys_days{year{2024} / May / 1} + 9h + 49min + 27s + 120ms;

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of throwing.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Stops at the end of the data or at a read error, and returns what was unpacked until then; empty
// when the file cannot be opened.
std::string ReadGzip(const fs::path& path) {
  gzFile in = gzopen(path.c_str(), "rb");
  std::string text;
  char buffer[4096];
  for (int n; in && (n = gzread(in, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  if (in) gzclose(in);
  return text;
}

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the text is in the file on return.
  std::ofstream(path, std::ios::binary) << text;
}

class RotatingFile : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "rotatelog-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the path of the new directory. The
    // logs directory below it is left for the writer or WriteFile to create.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    filename_ = dir_ / "logs" / "app.log";
  }
  void TearDown() override { fs::remove_all(dir_); }

  Options Settings(int max_backups, int max_age_days, bool compress) {
    Options options;
    options.filename = filename_.string();
    options.max_size_mb = 1;
    options.max_backups = max_backups;
    options.max_age_days = max_age_days;
    options.compress = compress;
    // Reads the fixture's clock at each call, so SetNow also affects a writer that already exists.
    options.now = [this] { return TimePoint(milliseconds(now_ms_.load())); };
    return options;
  }

  void SetNow(TimePoint at) { now_ms_ = duration_cast<milliseconds>(at.time_since_epoch()).count(); }

  std::string Backup(TimePoint at) const { return BackupName(filename_.string(), at); }

  // Names in the log directory; a destroyed writer has finished its clean-up.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(filename_.parent_path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  static std::string NameOf(const std::string& path) { return fs::path(path).filename().string(); }

  fs::path dir_;
  fs::path filename_;
  // Atomic because the clean-up thread reads the clock while a test may set it.
  std::atomic<int64_t> now_ms_{duration_cast<milliseconds>(kNow.time_since_epoch()).count()};
};

TEST_F(RotatingFile, CreatesDirectoriesAndAppendsToAnExistingFile) {
  {
    Writer writer(Settings(0, 0, false));
    ASSERT_TRUE(writer.Write("first\n"));
    EXPECT_EQ(ReadFile(filename_), "first\n");
  }
  // The second writer finds the 6 bytes of the first, counts them towards the limit and appends
  // after them.
  Writer writer(Settings(0, 0, false));
  ASSERT_TRUE(writer.Write("second\n"));
  EXPECT_EQ(ReadFile(filename_), "first\nsecond\n");
}

TEST_F(RotatingFile, RotatesToATimestampedBackupWhenAWriteWouldExceedTheSize) {
  // Two writes of 600 KiB make 1200 KiB, over the limit of 1024 KiB, so the second one rotates.
  const std::string big(600 * 1024, 'a');
  const std::string other(600 * 1024, 'b');
  {
    Writer writer(Settings(0, 0, false));
    ASSERT_TRUE(writer.Write(big));
    ASSERT_TRUE(writer.Write(other));
  }
  // Compared inside EXPECT_TRUE, so that a mismatch does not print 600 KiB of text.
  EXPECT_TRUE(ReadFile(Backup(kNow)) == big);
  EXPECT_TRUE(ReadFile(filename_) == other);
  EXPECT_EQ(Names(), (std::set<std::string>{"app.log", "app-2024-05-01T09-49-27.120.log"}));
}

TEST_F(RotatingFile, WriteThatFillsTheFileExactlyDoesNotRotate) {
  Writer writer(Settings(0, 0, false));
  // The limit itself is allowed: 1048575 + 1 bytes is 1048576, which is not above it.
  ASSERT_TRUE(writer.Write(std::string(kMegabyte - 1, 'a')));
  ASSERT_TRUE(writer.Write("b"));
  EXPECT_EQ(fs::file_size(filename_), static_cast<uintmax_t>(kMegabyte));
  EXPECT_EQ(Names().size(), 1u);
}

TEST_F(RotatingFile, ExistingFileTooFullForTheFirstWriteIsRotatedAtOpen) {
  // The file holds 1048566 bytes and the line has 23, which makes 1048589, over 1048576. The
  // writer must count what an earlier run left, and rotate before its first append.
  WriteFile(filename_, std::string(kMegabyte - 10, 'x'));
  Writer writer(Settings(0, 0, false));
  ASSERT_TRUE(writer.Write("this line does not fit\n"));
  EXPECT_EQ(ReadFile(filename_), "this line does not fit\n");
  EXPECT_EQ(fs::file_size(Backup(kNow)), static_cast<uintmax_t>(kMegabyte - 10));
}

TEST_F(RotatingFile, WriteLargerThanTheMaximumFailsAndWritesNothing) {
  Writer writer(Settings(0, 0, false));
  ASSERT_TRUE(writer.Write("kept\n"));
  // Refused on its length alone, before the file is touched, so the earlier line stays and no
  // rotation happens.
  auto result = writer.Write(std::string(kMegabyte + 1, 'x'));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.message(), "write length 1048577 exceeds maximum file size 1048576");
  EXPECT_EQ(ReadFile(filename_), "kept\n");
}

TEST_F(RotatingFile, ZeroMaxSizeMeansOneHundredMegabytes) {
  Options options = Settings(0, 0, false);
  options.max_size_mb = 0;
  Writer writer(options);
  // With the 1 MiB of the other tests this single write would already fail; under the default both
  // fit one file.
  ASSERT_TRUE(writer.Write(std::string(2 * kMegabyte, 'a')));
  ASSERT_TRUE(writer.Write(std::string(2 * kMegabyte, 'b')));
  EXPECT_EQ(Names().size(), 1u);
}

TEST_F(RotatingFile, KeepsTheNewestBackupsCountingACompressedPairAsOne) {
  std::vector<std::string> backups;
  // From newest to oldest: backups[0] is one day old, backups[3] four.
  for (int day = 1; day <= 4; ++day) backups.push_back(Backup(kNow - days(day)));
  for (const auto& path : backups) WriteFile(path, "old\n");
  WriteFile(backups[0] + ".gz", "partly compressed");
  WriteFile(dir_ / "logs" / "unrelated.log", "keep me");
  {
    Writer writer(Settings(2, 0, false));
    ASSERT_TRUE(writer.Write("line\n"));
  }
  // The limit of 2 is used up by backups[0], whose plain and .gz files count once, and backups[1];
  // the two older ones go. unrelated.log is no backup of app.log and stays.
  EXPECT_EQ(Names(), (std::set<std::string>{"app.log", "unrelated.log", NameOf(backups[0]),
                                            NameOf(backups[0]) + ".gz", NameOf(backups[1])}));
}

TEST_F(RotatingFile, DeletesBackupsOlderThanTheMaximumAge) {
  // One day on either side of the 30-day limit; the compressed form of the stale backup has to go
  // with the plain one.
  const std::string fresh = Backup(kNow - days(29));
  const std::string stale = Backup(kNow - days(31));
  WriteFile(fresh, "fresh\n");
  WriteFile(stale, "stale\n");
  WriteFile(stale + ".gz", "stale\n");
  {
    Writer writer(Settings(0, 30, false));
    ASSERT_TRUE(writer.Write("line\n"));
  }
  EXPECT_EQ(Names(), (std::set<std::string>{"app.log", NameOf(fresh)}));
}

TEST_F(RotatingFile, ZeroLimitsKeepEveryBackup) {
  for (int day = 1; day <= 3; ++day) WriteFile(Backup(kNow - days(365 * day)), "old\n");
  {
    Writer writer(Settings(0, 0, false));
    ASSERT_TRUE(writer.Write("line\n"));
  }
  // The three backups, up to 1095 days old, and app.log.
  EXPECT_EQ(Names().size(), 4u);
}

TEST_F(RotatingFile, CompressesRotatedBackupsAndRemovesThePlainFiles) {
  const std::string big(600 * 1024, 'a');
  {
    Writer writer(Settings(0, 0, true));
    ASSERT_TRUE(writer.Write(big));
    // A backup is named after the moment of its rotation, not of its first line, so the text
    // written at kNow ends up under kNow + 1s.
    SetNow(kNow + 1s);
    ASSERT_TRUE(writer.Write(big));
    SetNow(kNow + 2s);
    ASSERT_TRUE(writer.Write(big));
  }
  const std::string first = NameOf(Backup(kNow + 1s));
  const std::string second = NameOf(Backup(kNow + 2s));
  EXPECT_EQ(Names(), (std::set<std::string>{"app.log", first + ".gz", second + ".gz"}));
  EXPECT_TRUE(ReadGzip(filename_.parent_path() / (first + ".gz")) == big);
  EXPECT_TRUE(ReadFile(filename_) == big);
}

TEST_F(RotatingFile, ConcurrentWritesLandWholeAcrossRotations) {
  // With its newline a line has 1000 bytes, so a file takes 1048 of them: 1049 would be 1049000
  // bytes, above 1048576.
  const std::string line = std::string(999, 'x') + "\n";
  {
    Options options = Settings(0, 0, false);
    // Each reading moves the clock on by a millisecond, so that every rotation gets a backup name
    // of its own.
    options.now = [this] { return TimePoint(milliseconds(now_ms_.fetch_add(1))); };
    Writer writer(options);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
      writers.emplace_back([&] {
        for (int i = 0; i < 700; ++i) {
          ASSERT_TRUE(writer.Write(line));
        }
      });
    }
    for (auto& w : writers) w.join();
  }
  size_t total = 0;
  for (const auto& name : Names()) {
    std::string text = ReadFile(filename_.parent_path() / name);
    // A remainder would mean a line that was cut or lost in part.
    ASSERT_EQ(text.size() % line.size(), 0u) << name;
    EXPECT_LE(text.size(), static_cast<size_t>(kMegabyte));
    total += text.size() / line.size();
  }
  EXPECT_EQ(total, 4u * 700u);
}

// Buffered: four threads' numbered lines cross several rotations; every file
// holds whole lines within the size, and the files read oldest first give
// every line once, each thread's in order.
TEST_F(RotatingFile, BufferedLinesKeepTheirOrderAcrossRotations) {
  constexpr int kThreads = 4;
  constexpr int kLines = 700;
  constexpr size_t kLineSize = 1000;
  {
    Options options = Settings(0, 0, false);
    options.flush_delay = milliseconds(5);
    options.now = [this] { return TimePoint(milliseconds(now_ms_.fetch_add(1))); };
    Writer writer(options);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        for (int n = 0; n < kLines; ++n) {
          std::string line = std::to_string(t) + " " + std::to_string(n) + " ";
          // The thread and line numbers lead, and x's fill the line to 999 bytes; the newline
          // makes it 1000.
          line.resize(kLineSize - 1, 'x');
          ASSERT_TRUE(writer.Write(line + "\n"));
        }
      });
    }
    for (auto& w : writers) w.join();
  }
  // The set sorts names as text, and the timestamps run from year down to millisecond, so the
  // backups come out oldest first. The live file is the newest and goes last.
  std::vector<std::string> oldest_first;
  for (const auto& name : Names()) {
    if (name != "app.log") oldest_first.push_back(name);
  }
  oldest_first.push_back("app.log");
  // The 2800 lines take 2800000 bytes, and two files hold at most 2097152.
  EXPECT_GE(oldest_first.size(), 3u);

  // For each thread, the line number that must come next; a lost, repeated or swapped line breaks
  // the match.
  std::vector<int> next(kThreads, 0);
  for (const auto& name : oldest_first) {
    const std::string text = ReadFile(filename_.parent_path() / name);
    ASSERT_EQ(text.size() % kLineSize, 0u) << name;
    EXPECT_LE(text.size(), static_cast<size_t>(kMegabyte)) << name;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      int t = -1, n = -1;
      ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &t, &n), 2);
      ASSERT_EQ(n, next[t]) << "thread " << t << " in " << name;
      ++next[t];
    }
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

TEST_F(RotatingFile, BufferedLinesReachTheOldFileBeforeARotation) {
  Options options = Settings(0, 0, false);
  // Too long to run out during the test, so only Rotate and Flush bring lines to the file.
  options.flush_delay = hours(1);
  Writer writer(options);
  ASSERT_TRUE(writer.Write("before\n"));
  ASSERT_TRUE(writer.Rotate());
  ASSERT_TRUE(writer.Write("after\n"));
  // Even when buffered, the length is checked before queueing, so the caller still gets this
  // failure.
  ASSERT_FALSE(writer.Write(std::string(kMegabyte + 1, 'x')));
  writer.Flush();
  EXPECT_EQ(ReadFile(Backup(kNow)), "before\n");
  EXPECT_EQ(ReadFile(filename_), "after\n");
}

// What a writer passes to its failure hook.
class Failures {
 public:
  // The hook may run on a background thread, hence the lock. It keeps a pointer to this object,
  // which must therefore outlive the writer: declare it first.
  std::function<void(const Error&)> Hook() {
    return [this](const Error& error) {
      std::lock_guard guard(lock_);
      texts_.push_back(error.message);
    };
  }
  std::vector<std::string> Texts() {
    std::lock_guard guard(lock_);
    return texts_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> texts_;
};

TEST_F(RotatingFile, BufferedWriteFailuresAreReportedOncePerStreak) {
  const fs::path blocker = filename_.parent_path();  // a file where the log directory should be
  WriteFile(blocker, "");
  Failures failures;
  Options options = Settings(0, 0, false);
  options.flush_delay = hours(1);
  options.on_failure = failures.Hook();
  Writer writer(options);
  for (const char* line : {"a\n", "b\n", "c\n"}) {
    ASSERT_TRUE(writer.Write(line));
    // Makes each line a batch of its own, so three separate attempts fail.
    writer.Flush();
  }
  auto texts = failures.Texts();
  ASSERT_EQ(texts.size(), 1u) << "three failed batches, one streak";
  EXPECT_EQ(texts[0], "create log directory " + blocker.string() + ": Not a directory");

  fs::remove(blocker);
  ASSERT_TRUE(writer.Write("d\n"));
  writer.Flush();
  // Lines of failed batches are not written later: a, b and c are gone. This success ends the
  // streak.
  EXPECT_EQ(ReadFile(filename_), "d\n");
  EXPECT_EQ(failures.Texts().size(), 1u);

  // The directory turns into a file again: the rotation fails, and so does
  // the next batch, which starts a new streak.
  fs::remove_all(blocker);
  WriteFile(blocker, "");
  // Rotate returns its failure to the caller and does not pass it to the hook, so the second text
  // comes from the batch with e.
  ASSERT_FALSE(writer.Rotate());
  ASSERT_TRUE(writer.Write("e\n"));
  writer.Flush();
  texts = failures.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], texts[0]);
}

TEST_F(RotatingFile, FailedCleanUpIsReported) {
  const std::string stuck = Backup(kNow - days(1));
  WriteFile(stuck, "old\n");
  // The directory is not empty, so it cannot simply be removed to make way for the file either.
  fs::create_directories(stuck + ".gz/taken");  // the compressed copy cannot be created
  Failures failures;
  {
    Options options = Settings(0, 0, true);
    options.on_failure = failures.Hook();
    Writer writer(options);
    ASSERT_TRUE(writer.Write("line\n"));
  }
  // Read after the writer is destroyed, when the clean-up has finished; the write itself
  // succeeded.
  EXPECT_EQ(failures.Texts(), std::vector<std::string>{"create " + stuck + ".gz: Is a directory"});
}

}  // namespace
}  // namespace rotatelog
