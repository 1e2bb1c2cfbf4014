/*
 * Registers a GET route that resolves the caller, asks the use case for the merchants visible to
 * that caller and replies with them as one JSON array.
 */
#include "internal/handlers/router/merchant/merchant.h"

#include "internal/handlers/router/caller.h"
#include "internal/handlers/router/error_status.h"
#include "internal/usecases/merchant.h"
#include "pkg/response/response.h"

namespace handlers {

void RegisterMerchantNames(const helpers::HelperPtr& helper, const router::RouterGroup& master_data) {
  router::RouterGroup group = master_data;
  group.GET("/merchants", [helper](router::Context& c) {
    auto caller = Caller(*helper, c);
    if (!caller) return;
    auto merchants = usecases::VisibleMerchants(*helper, *caller);
    if (!merchants) return response::Error(c, StatusOf(merchants.error(), Call::kRead), merchants.message());
    // Starting from an explicit array makes an empty result reply [] and not null.
    json::Value list = json::Value::array();
    for (const usecases::MerchantName& merchant : *merchants) {
      // A merchant without a name keeps its entry, with "name" present as null.
      list.push_back(json::Value{{"id", merchant.id},
                                 {"name", merchant.name ? json::Value(*merchant.name) : json::Value(nullptr)}});
    }
    response::Success(c, std::move(list));
  });
}

}  // namespace handlers
