#pragma once
// The tariff resource under /basic-pricings: the shared routes with the match
// read after the read by id.
#include <memory>
#include <string_view>

#include "internal/handlers/dto/basic_pricing.h"
#include "internal/handlers/router/resource.h"
#include "internal/usecases/basic_pricing.h"

namespace handlers {

struct BasicPricingRoutes {
  using Usecase = usecases::BasicPricingUsecaseInterface;
  using Filter = dto::BasicPricingFilterAllRequest;
  using CreateRequest = dto::CreateBasicPricingRequest;
  using UpdateRequest = dto::CreateBasicPricingRequest;
  using Reply = dto::CreateBasicPricingResponse;
  // Registered directly on its own guarded group.
  static constexpr std::string_view kGroup = "";
  static constexpr std::string_view kName = "basic pricing";

  static std::unique_ptr<Usecase> NewUsecase(helpers::HelperPtr helper, domain::User caller) {
    return usecases::NewBasicPricingUsecase(std::move(helper), std::move(caller));
  }
};

class BasicPricingHandler : public ResourceHandler<BasicPricingRoutes> {
 public:
  using ResourceHandler::ResourceHandler;

  RouteTable RouteList() override {
    RouteTable routes = SharedRoutes();
    constexpr std::size_t kAfterGetByID = 3;
    routes.insert(routes.begin() + kAfterGetByID, {"POST", "/match", Bound(&BasicPricingHandler::GetMatch)});
    return routes;
  }

  // The tariff by the id in the body, for a merchant user only among the own
  // merchant's tariffs; any failure reads as not found.
  void GetMatch(router::Context& c) {
    auto request = BindStrict<dto::BasicPricingMatchRequest>(c);
    if (!request) return;
    auto caller = Caller(*Helper, c);
    if (!caller) return;
    auto found = Usecase(c, std::move(*caller))->GetMatch(request->ID);
    if (!found) return response::Error(c, 404, std::string(BasicPricingRoutes::kName) + " not found");
    response::Success(c, dto::ToJSON(*found));
  }
};

inline std::shared_ptr<BasicPricingHandler> NewBasicPricingHandler(helpers::HelperPtr helper,
                                                                   const router::RouterGroup& g) {
  return std::make_shared<BasicPricingHandler>(std::move(helper), g);
}

}  // namespace handlers
