// Compiled with the version and commit that CMake read from git when the
// project was configured.
#include "internal/middleware/work_metrics.h"

#ifndef FREIGHT_BUILD_VERSION
#define FREIGHT_BUILD_VERSION "unknown"
#endif
#ifndef FREIGHT_BUILD_COMMIT
#define FREIGHT_BUILD_COMMIT "unknown"
#endif

namespace middleware {

const char* BuildVersion() { return FREIGHT_BUILD_VERSION; }
const char* BuildCommit() { return FREIGHT_BUILD_COMMIT; }

}  // namespace middleware
