#include "pkg/batchwriter/batch_writer.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace batchwriter {
namespace {

class BatchWriter;

// The writers alive in the process, for FlushAll. Never destroyed, so that
// exit handlers and threads still writing during exit find it intact.
struct Registry {
  Registry() { std::atexit(FlushAll); }
  std::mutex lock;
  std::set<BatchWriter*> writers;
};

Registry& Writers() {
  static Registry* registry = new Registry;
  return *registry;
}

class BatchWriter : public BatchWriterInterface {
 public:
  BatchWriter(Destination destination, Options options)
      : destination_(std::move(destination)), options_(options), flusher_([this] { Run(); }) {
    Registry& registry = Writers();
    std::lock_guard guard(registry.lock);
    registry.writers.insert(this);
  }

  ~BatchWriter() override {
    {
      Registry& registry = Writers();
      std::lock_guard guard(registry.lock);
      registry.writers.erase(this);
    }
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    wake_.notify_one();
    flusher_.join();
  }

  void Write(std::string_view line) override {
    std::unique_lock guard(lock_);
    room_.wait(guard, [&] { return pending_.empty() || pending_.size() + line.size() <= options_.capacity; });
    const bool first = pending_.empty();
    pending_.append(line);
    queued_bytes_.fetch_add(line.size(), std::memory_order_relaxed);
    if (first) {
      wake_.notify_one();
    } else if (!early_ && pending_.size() >= options_.capacity / 2) {
      early_ = true;
      wake_.notify_one();
    }
  }

  std::size_t QueuedBytes() const { return queued_bytes_.load(std::memory_order_relaxed); }

  void Flush() override {
    std::lock_guard out(output_lock_);
    {
      std::lock_guard guard(lock_);
      if (pending_.empty()) return;
      writing_.swap(pending_);
      early_ = false;
    }
    room_.notify_all();
    destination_(writing_);
    queued_bytes_.fetch_sub(writing_.size(), std::memory_order_relaxed);
    writing_.clear();
  }

 private:
  // The flusher: waits for a first line, gives the batch its delay (cut short
  // by a half-full buffer or by stopping), then writes it out.
  void Run() {
    std::unique_lock guard(lock_);
    for (;;) {
      wake_.wait(guard, [&] { return stopping_ || !pending_.empty(); });
      if (pending_.empty()) return;
      wake_.wait_for(guard, options_.max_delay, [&] { return stopping_ || early_; });
      guard.unlock();
      Flush();
      guard.lock();
    }
  }

  const Destination destination_;
  const Options options_;

  std::mutex lock_;  // guards pending_, early_, stopping_
  std::condition_variable wake_;
  std::condition_variable room_;
  std::string pending_;
  bool early_ = false;
  bool stopping_ = false;

  std::mutex output_lock_;  // held while a batch goes out, so batches keep their order
  std::string writing_;

  // Bytes written to this writer and not yet handed to the destination; kept
  // per writer, so that writers of different destinations share no counter.
  std::atomic<std::size_t> queued_bytes_{0};

  std::thread flusher_;
};

}  // namespace

BatchWriterPtr NewBatchWriter(Destination destination, Options options) {
  return std::make_shared<BatchWriter>(std::move(destination), options);
}

std::size_t QueuedBytes() {
  Registry& registry = Writers();
  std::lock_guard guard(registry.lock);
  std::size_t queued = 0;
  for (const BatchWriter* writer : registry.writers) queued += writer->QueuedBytes();
  return queued;
}

void FlushAll() {
  Registry& registry = Writers();
  std::lock_guard guard(registry.lock);
  for (BatchWriter* writer : registry.writers) writer->Flush();
}

}  // namespace batchwriter
