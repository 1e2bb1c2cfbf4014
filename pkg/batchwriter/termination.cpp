#include "pkg/batchwriter/termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "pkg/batchwriter/batch_writer.h"

namespace batchwriter {
namespace {

int signal_pipe[2] = {-1, -1};

std::mutex stop_lock;
std::function<void(int)> stop_handler;  // guarded by stop_lock; taken by the first signal after it is set

// Only what is safe in a signal handler: hand the signal number to the thread.
void OnSignal(int number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] ssize_t n = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

// The signals in order of arrival: the first after OnTermination goes to the
// stop handler, any other ends the process.
void AwaitSignals() {
  for (;;) {
    unsigned char byte = 0;
    ssize_t n = ::read(signal_pipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return;
    std::function<void(int)> stop;
    {
      std::lock_guard guard(stop_lock);
      stop.swap(stop_handler);
    }
    if (!stop) EndBySignal(byte);
    stop(byte);
  }
}

}  // namespace

void FlushOnTermination() {
  if (signal_pipe[0] >= 0 || ::pipe2(signal_pipe, O_CLOEXEC) != 0) return;
  std::thread(AwaitSignals).detach();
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

void OnTermination(std::function<void(int signal)> stop) {
  std::lock_guard guard(stop_lock);
  stop_handler = std::move(stop);
}

void EndBySignal(int signal) {
  FlushAll();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  // Only when the signal could not end the process (it is blocked here).
  std::_Exit(128 + signal);
}

}  // namespace batchwriter
