#pragma once
// Log lines off the request path: a writer queues each line in a buffer of
// its destination, and a thread of its own hands the buffer to the
// destination in batches, at most `max_delay` after the first line of a
// batch arrived. Lines keep their order and are never split; a full buffer
// makes writers wait, so nothing is dropped and memory stays bounded.
// Everything buffered is written by Flush, by the destructor, and by
// FlushAll, which runs at process exit and on SIGTERM/SIGINT
// (FlushOnTermination).
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace batchwriter {

// Receives one batch of whole lines; called by one thread at a time, in the
// order the lines were queued.
using Destination = std::function<void(std::string_view batch)>;

struct Options {
  std::chrono::milliseconds max_delay{10};
  // Bytes buffered before writers wait for the batch in flight; a batch is
  // started early once half of it is filled. A single longer line is still
  // taken, alone.
  std::size_t capacity = 1 << 20;
};

class BatchWriterInterface {
 public:
  virtual ~BatchWriterInterface() = default;
  // Queues `line` whole; waits while the buffer is full.
  virtual void Write(std::string_view line) = 0;
  // Returns once every line queued before the call has reached the destination.
  virtual void Flush() = 0;
};

using BatchWriterPtr = std::shared_ptr<BatchWriterInterface>;

BatchWriterPtr NewBatchWriter(Destination destination, Options options = {});

// Flushes every writer that exists; registered to run at process exit.
void FlushAll();

// Bytes of lines queued in every writer of the process and not yet handed
// to their destinations (the batches being written included).
std::size_t QueuedBytes();

}  // namespace batchwriter
