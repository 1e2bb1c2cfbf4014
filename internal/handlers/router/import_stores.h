#pragma once
// What the import engine reaches through the helper: the connections by
// name, and the application log ("APP") for the job store failures that no
// request hears of; the process's job runner; and the keeping of a
// background job's writes for its caller's reads.
#include "pkg/helpers/helpers.h"
#include "pkg/importer/importer.h"

namespace handlers {

importer::Stores ImportStores(const helpers::HelperPtr& helper, importer::JobRunner* jobs);

}  // namespace handlers
