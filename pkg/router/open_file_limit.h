#pragma once
// Every connection holds a descriptor: a server should not stop accepting
// at the usual soft limit of 1024 when the system allows more.
#include <cstdint>

#include "pkg/result/result.h"

namespace router {

// Raises the soft limit of open files to the hard limit; the limit now in
// force, or the reason it could not be raised.
Result<uint64_t> RaiseOpenFileLimit();

}  // namespace router
