#include "internal/handlers/routes.h"

#include "internal/handlers/router/province/province.h"

namespace handlers {

void RegisterMasterData(const helpers::HelperPtr& helper, const router::RouterGroup& master_data) {
  NewProvinceHandler(helper, master_data)->Router();
}

}  // namespace handlers
