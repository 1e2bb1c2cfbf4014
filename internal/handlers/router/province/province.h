/*
 * Ties the province use case, DTOs and import handler to the shared resource and import routes.
 * ProvinceRoutes supplies the types and static functions that the base templates call, and
 * ProvinceHandler adds no operation of its own.
 */
#pragma once
// The province resource under /master-data/provinces.
#include <memory>
#include <string_view>

#include "internal/handlers/dto/province.h"
#include "internal/handlers/router/importable.h"
#include "internal/importers/province/province.h"
#include "internal/usecases/province.h"

namespace handlers {

struct ProvinceRoutes {
  using Usecase = usecases::ProvinceUsecaseInterface;
  using Filter = dto::ProvinceFilterAllRequest;
  using CreateRequest = dto::CreateProvinceRequest;
  using UpdateRequest = dto::UpdateProvinceRequest;
  using Reply = dto::CreateProvinceResponse;
  using ImportReply = dto::ImportProvinceResponse;
  static constexpr std::string_view kGroup = "provinces";
  static constexpr std::string_view kName = "province";

  static std::unique_ptr<Usecase> NewUsecase(helpers::HelperPtr helper, domain::User caller) {
    return usecases::NewProvinceUsecase(std::move(helper), std::move(caller));
  }
  // The shared import code passes a helper to every resource's factory, so the parameter must stay
  // even though this one builds its handler from the caller alone.
  static std::shared_ptr<importer::ImportHandler> NewImportHandler(helpers::HelperPtr, domain::User caller) {
    return importers::NewProvinceImportHandler(std::move(caller));
  }
  // Only the name comes from the request. Create hands the row's creator and merchant to the use
  // case separately.
  template <class Request>
  static void Fill(domain::Province& row, const Request& request) {
    row.name = request.Name;
  }
};

class ProvinceHandler : public ImportableResourceHandler<ProvinceRoutes> {
 public:
  using ImportableResourceHandler::ImportableResourceHandler;
};

inline std::shared_ptr<ProvinceHandler> NewProvinceHandler(helpers::HelperPtr helper, const router::RouterGroup& g,
                                                           importer::JobRunner* jobs) {
  return std::make_shared<ProvinceHandler>(std::move(helper), g, jobs);
}

}  // namespace handlers
