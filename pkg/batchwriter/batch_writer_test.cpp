/*
 * Exercises the batch writer from both ends: lines queued by the tests pass through its buffer
 * into a collecting destination or a temporary file, whose contents are then compared with what
 * was written. The first tests cover order, capacity, byte counts and the timed flush within this
 * process. The exit tests run in a child process that ends by exit or by signal, and the parent
 * reads the file afterwards. Where the delay is an hour, the flusher thread stays idle, so the
 * output can only come from the flush under test.
 */
#include "pkg/batchwriter/batch_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pkg/batchwriter/standard_stream.h"
#include "pkg/batchwriter/termination.h"
#include "tests/support/eventually.h"

namespace batchwriter {
namespace {

using namespace std::chrono_literals;

// A destination that keeps what it is given and notes each batch's size, and
// whether two batches were ever handed over at once.
struct Collected {
  std::mutex lock;
  std::string text;
  std::vector<size_t> batches;
  // Number of threads now in the sink. fetch_add returns the value before the increment, so
  // anything but 0 means that another batch is still being handed over.
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};

  Destination Sink() {
    return [this](std::string_view batch) {
      if (inside.fetch_add(1) != 0) overlapped = true;
      {
        std::lock_guard guard(lock);
        text.append(batch);
        batches.push_back(batch.size());
      }
      // Holding the batch a little longer makes an overlap likelier to show and lets lines pile up
      // behind it.
      std::this_thread::sleep_for(50us);
      inside.fetch_sub(1);
    };
  }
  std::string Text() {
    std::lock_guard guard(lock);
    return text;
  }
};

TEST(BatchWriterTest, ManyThreadsLoseNothingAndKeepTheirOrder) {
  constexpr int kThreads = 16;
  constexpr int kLines = 2000;
  // Small on purpose: 32000 lines of at least 16 bytes make over 500000 bytes, so the buffer must
  // be emptied many times and writers run into the limit.
  constexpr size_t kCapacity = 4096;
  Collected out;
  auto writer = NewBatchWriter(out.Sink(), Options{1ms, kCapacity});
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < kLines; ++n) writer->Write("thread " + std::to_string(t) + " line " + std::to_string(n) + "\n");
    });
  }
  for (auto& thread : threads) thread.join();
  // Called after the joins, so every line is already queued; it also waits for a batch that the
  // flusher still has in flight.
  writer->Flush();

  // The next line number expected from each thread. Order is fixed only within a thread, as the
  // threads interleave freely.
  std::vector<int> next(kThreads, 0);
  std::istringstream lines(out.Text());
  int total = 0;
  for (std::string line; std::getline(lines, line); ++total) {
    int t = -1, n = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &n), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    ASSERT_EQ(n, next[t]) << "thread " << t << " out of order";
    ++next[t];
  }
  EXPECT_EQ(total, kThreads * kLines);
  EXPECT_FALSE(out.overlapped);
  for (size_t size : out.batches) EXPECT_LE(size, kCapacity);
  EXPECT_GT(out.batches.size(), 1u);
}

TEST(BatchWriterTest, FlushAndTheDestructorWriteWhatIsQueued) {
  Collected out;
  // Two short lines stay far below half the capacity, which would start a batch early, so nothing
  // is out before Flush.
  auto writer = NewBatchWriter(out.Sink(), Options{1h, 1 << 20});
  writer->Write("one\n");
  writer->Write("two\n");
  EXPECT_EQ(out.Text(), "");
  writer->Flush();
  EXPECT_EQ(out.Text(), "one\ntwo\n");
  writer->Write("three\n");
  // Drops the last reference: the destructor wakes the flusher, which skips the rest of its delay,
  // writes the remaining line and is joined.
  writer.reset();
  EXPECT_EQ(out.Text(), "one\ntwo\nthree\n");
}

TEST(BatchWriterTest, QueuedBytesCountWhatHasNotReachedItsDestination) {
  // The count covers every writer in the process, so the test compares against this starting
  // value.
  const size_t before = QueuedBytes();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> writing{false};
  auto writer = NewBatchWriter(
      [&](std::string_view) {
        writing = true;
        released.wait();
      },
      Options{1h, 1 << 20});
  writer->Write("one\n");
  writer->Write("two\n");
  EXPECT_EQ(QueuedBytes(), before + 8);

  std::thread flush([&] { writer->Flush(); });
  // Once the destination is entered, the first 8 bytes have left the buffer but still count, so
  // the 6 of the next line make 14. Returning from the destination takes off the 8 and leaves 6.
  ASSERT_TRUE(support::Eventually([&] { return writing.load(); }));
  writer->Write("three\n");
  EXPECT_EQ(QueuedBytes(), before + 14) << "the batch being written still counts";
  release.set_value();
  flush.join();
  EXPECT_EQ(QueuedBytes(), before + 6);
  writer.reset();
  EXPECT_EQ(QueuedBytes(), before);
}

TEST(BatchWriterTest, ALineLongerThanTheBufferGoesOutWhole) {
  Collected out;
  auto writer = NewBatchWriter(out.Sink(), Options{1ms, 16});
  const std::string long_line = std::string(100, 'x') + "\n";
  writer->Write("short\n");
  // At 101 bytes it can never fit into 16, so it waits until the buffer is empty and is then taken
  // alone; the line after it waits in turn.
  writer->Write(long_line);
  writer->Write("after\n");
  writer->Flush();
  EXPECT_EQ(out.Text(), "short\n" + long_line + "after\n");
}

TEST(BatchWriterTest, LinesGoOutWithoutAFlush) {
  Collected out;
  auto writer = NewBatchWriter(out.Sink());
  writer->Write("soon\n");
  // The default delay is 10 ms; the much longer limit only allows for a slow machine.
  EXPECT_TRUE(support::Eventually([&] { return !out.Text().empty(); }, 5s));
  EXPECT_EQ(out.Text(), "soon\n");
}

class BatchWriterExitTest : public ::testing::Test {
 protected:
  // The file is opened for appending, so a leftover from an earlier run would end up in the
  // comparison.
  void SetUp() override { std::filesystem::remove(path_); }
  void TearDown() override { std::filesystem::remove(path_); }

  // A writer into the file that would hold its lines for an hour.
  BatchWriterPtr FileWriter() {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    return NewBatchWriter([fd](std::string_view batch) { WriteAll(fd, batch); }, Options{1h, 1 << 20});
  }
  std::string Written() {
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  const std::string path_ = (std::filesystem::temp_directory_path() /
                             ("batchwriter-exit-" + std::to_string(getpid()) + ".log")).string();
};

TEST_F(BatchWriterExitTest, ExitWritesEveryBufferedLine) {
  // std::exit does not destroy local objects, so the writer's destructor never runs here and the
  // line depends on the FlushAll registered with atexit.
  EXPECT_EXIT(
      {
        auto writer = FileWriter();
        writer->Write("before exit\n");
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(Written(), "before exit\n");
}

TEST_F(BatchWriterExitTest, SigtermWritesEveryBufferedLineAndStillEndsTheProcess) {
  // The handler only passes the signal number on; another thread flushes and ends the process, so
  // this one has to stay alive until then.
  EXPECT_EXIT(
      {
        FlushOnTermination();
        auto writer = FileWriter();
        writer->Write("before the signal\n");
        std::raise(SIGTERM);
        for (;;) ::pause();
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(Written(), "before the signal\n");
}

// A serving process stops in order on the first signal; the second ends it
// at once, its lines still written.
TEST_F(BatchWriterExitTest, TheFirstSignalGoesToTheStopHandlerAndASecondEndsTheProcess) {
  // The first signal takes the stop handler out as it calls it, so SIGTERM finds none and ends the
  // process. The line is written between the two signals and is therefore flushed by the second.
  EXPECT_EXIT(
      {
        FlushOnTermination();
        auto writer = FileWriter();
        std::atomic<int> stop_signal{0};
        OnTermination([&](int number) { stop_signal = number; });
        std::raise(SIGINT);
        while (stop_signal == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        writer->Write("stopping after signal " + std::to_string(stop_signal) + "\n");
        std::raise(SIGTERM);
        for (;;) ::pause();
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(Written(), "stopping after signal " + std::to_string(SIGINT) + "\n");
}

TEST_F(BatchWriterExitTest, EndBySignalWritesEveryBufferedLineAndEndsAsTheSignalWould) {
  // No signal arrives from outside: EndBySignal flushes on the calling thread, then restores the
  // default action before raising, since the installed handler would otherwise catch the signal.
  EXPECT_EXIT(
      {
        FlushOnTermination();
        auto writer = FileWriter();
        writer->Write("stopped\n");
        EndBySignal(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(Written(), "stopped\n");
}

}  // namespace
}  // namespace batchwriter
