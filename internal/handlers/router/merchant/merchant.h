#pragma once
// GET /master-data/merchants: the id and name of every merchant the caller
// may see, so that pages can name a row's merchant.
#include "pkg/helpers/helpers.h"
#include "pkg/router/engine.h"

namespace handlers {

void RegisterMerchantNames(const helpers::HelperPtr& helper, const router::RouterGroup& master_data);

}  // namespace handlers
