#pragma once
// The city resource under /master-data/cities.
#include <memory>
#include <string_view>

#include "internal/handlers/dto/city.h"
#include "internal/handlers/router/resource.h"
#include "internal/usecases/city.h"

namespace handlers {

struct CityRoutes {
  using Usecase = usecases::CityUsecaseInterface;
  using Filter = dto::CityFilterAllRequest;
  using CreateRequest = dto::CreateCityRequest;
  using UpdateRequest = dto::UpdateCityRequest;
  using Reply = dto::CreateCityResponse;
  static constexpr std::string_view kGroup = "cities";
  static constexpr std::string_view kName = "city";

  static std::unique_ptr<Usecase> NewUsecase(helpers::HelperPtr helper, domain::User caller) {
    return usecases::NewCityUsecase(std::move(helper), std::move(caller));
  }
  template <class Request>
  static void Fill(domain::City& row, const Request& request) {
    row.name = request.Name;
    row.province_id = request.ProvinceID;
    row.port = request.Port;
  }
};

class CityHandler : public ResourceHandler<CityRoutes> {
 public:
  using ResourceHandler::ResourceHandler;
};

inline std::shared_ptr<CityHandler> NewCityHandler(helpers::HelperPtr helper, const router::RouterGroup& g) {
  return std::make_shared<CityHandler>(std::move(helper), g);
}

}  // namespace handlers
