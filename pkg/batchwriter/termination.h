#pragma once
// What SIGTERM and SIGINT do to the process. Until a stop handler is set, a
// signal ends the process at once, with the buffered log lines written first.
// A serving process sets one (OnTermination): the first signal then asks it
// to stop in order, and a second one ends the process at once as before.
#include <functional>

namespace batchwriter {

// Installs handlers for SIGTERM and SIGINT (a signal that is ignored stays
// ignored): on arrival a thread of this module runs FlushAll and then lets
// the signal end the process with its default action, as without the
// handler. Call once, early in the process.
void FlushOnTermination();

// From now on the first SIGTERM or SIGINT calls `stop` with its number on
// the thread of this module (never in the signal handler itself), once; a
// later one ends the process as FlushOnTermination does. `stop` must return
// soon: it starts the shutdown, and ends it with EndBySignal.
void OnTermination(std::function<void(int signal)> stop);

// Writes every buffered line (FlushAll) and ends the process as `signal`
// does without a handler, so that its parent sees the usual status.
[[noreturn]] void EndBySignal(int signal);

}  // namespace batchwriter
