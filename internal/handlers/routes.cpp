#include "internal/handlers/routes.h"

#include "internal/handlers/router/activity_log/activity_log.h"
#include "internal/handlers/router/basic_pricing/basic_pricing.h"
#include "internal/handlers/router/city/city.h"
#include "internal/handlers/router/cost_component/cost_component.h"
#include "internal/handlers/router/district/district.h"
#include "internal/handlers/router/moda/moda.h"
#include "internal/handlers/router/package_type/package_type.h"
#include "internal/handlers/router/postal_code/postal_code.h"
#include "internal/handlers/router/province/province.h"
#include "internal/handlers/router/subdistrict/subdistrict.h"

namespace handlers {

void RegisterMasterData(const helpers::HelperPtr& helper, const router::RouterGroup& master_data) {
  NewProvinceHandler(helper, master_data)->Router();
  NewCityHandler(helper, master_data)->Router();
  NewDistrictHandler(helper, master_data)->Router();
  NewSubdistrictHandler(helper, master_data)->Router();
  NewPostalCodeHandler(helper, master_data)->Router();
  NewCostComponentHandler(helper, master_data)->Router();
  NewPackageTypeHandler(helper, master_data)->Router();
  NewModaHandler(helper, master_data)->Router();
}

void RegisterBasicPricings(const helpers::HelperPtr& helper, const router::RouterGroup& basic_pricings) {
  NewBasicPricingHandler(helper, basic_pricings)->Router();
}

void RegisterActivityLogs(const helpers::HelperPtr& helper, const router::RouterGroup& activity_logs) {
  NewActivityLogHandler(helper, activity_logs)->Router();
}

}  // namespace handlers
