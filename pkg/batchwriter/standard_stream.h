#pragma once
// The batch writers of the process's standard output and standard error.
#include "pkg/batchwriter/batch_writer.h"

namespace batchwriter {

// The one writer of descriptor `fd` (1 or 2), shared by everything that
// writes there, so that their lines keep one order. It lives as long as the
// process.
BatchWriterPtr StandardStream(int fd);

// Writes all of `data` to `fd`, retrying interrupted and partial writes; gives
// up silently on any other failure.
void WriteAll(int fd, std::string_view data);

}  // namespace batchwriter
