#pragma once
// Buffered log lines are written out before SIGTERM or SIGINT ends the process.
namespace batchwriter {

// Installs handlers for SIGTERM and SIGINT (a signal that is ignored stays
// ignored): on arrival a thread of this module runs FlushAll and then lets
// the signal end the process with its default action, as without the
// handler. Call once, early in the process.
void FlushOnTermination();

}  // namespace batchwriter
