/*
 * Turns a termination signal into one byte in a pipe, so that flushing runs on an ordinary thread
 * and not inside the handler. FlushOnTermination creates the pipe before the thread and the
 * handlers that use it; the thread then waits in read until OnSignal writes.
 */
#include "pkg/batchwriter/termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "pkg/batchwriter/batch_writer.h"

namespace batchwriter {
namespace {

int signal_pipe[2] = {-1, -1};

// Only what is safe in a signal handler: hand the signal number to the thread.
void OnSignal(int number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] ssize_t n = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

void FlushThenEnd() {
  unsigned char byte = 0;
  for (;;) {
    ssize_t n = ::read(signal_pipe[0], &byte, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    return;
  }
  FlushAll();
  // The default action has to be back before the raise, or OnSignal would catch the signal again.
  std::signal(byte, SIG_DFL);
  std::raise(byte);
}

}  // namespace

void FlushOnTermination() {
  if (signal_pipe[0] >= 0 || ::pipe2(signal_pipe, O_CLOEXEC) != 0) return;
  std::thread(FlushThenEnd).detach();
  for (int number : {SIGTERM, SIGINT}) {
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = OnSignal;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    ::sigaction(number, &handler, nullptr);
  }
}

}  // namespace batchwriter
