#pragma once
// What the import engine reaches through the helper: the connections by
// name, and the application log ("APP") for the job store failures that no
// request hears of.
#include "pkg/helpers/helpers.h"
#include "pkg/importer/importer.h"

namespace handlers {

importer::Stores ImportStores(const helpers::HelperPtr& helper);

}  // namespace handlers
