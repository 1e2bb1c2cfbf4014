/*
 * Describes package types to the shared resource handler, which does the binding, caller lookup
 * and replies. Nothing is overridden, so the resource has the six shared routes and no import.
 */
#pragma once
// The package type resource under /master-data/package-types.
#include <memory>
#include <string_view>

#include "internal/handlers/dto/package_type.h"
#include "internal/handlers/router/resource.h"
#include "internal/usecases/package_type.h"

namespace handlers {

struct PackageTypeRoutes {
  using Usecase = usecases::PackageTypeUsecaseInterface;
  using Filter = dto::PackageTypeFilterAllRequest;
  using CreateRequest = dto::CreatePackageTypeRequest;
  using UpdateRequest = dto::UpdatePackageTypeRequest;
  using Reply = dto::CreatePackageTypeResponse;
  static constexpr std::string_view kGroup = "package-types";
  // Goes into reply messages, hence the space where the path has a hyphen: a failed read by id
  // answers "package type not found".
  static constexpr std::string_view kName = "package type";

  static std::unique_ptr<Usecase> NewUsecase(helpers::HelperPtr helper, domain::User caller) {
    return usecases::NewPackageTypeUsecase(std::move(helper), std::move(caller));
  }
  template <class Request>
  static void Fill(domain::PackageType& row, const Request& request) {
    row.name = request.Name;
  }
};

class PackageTypeHandler : public ResourceHandler<PackageTypeRoutes> {
 public:
  using ResourceHandler::ResourceHandler;
};

// Router() needs the shared_ptr made here, because Bound calls shared_from_this.
inline std::shared_ptr<PackageTypeHandler> NewPackageTypeHandler(helpers::HelperPtr helper, const router::RouterGroup& g) {
  return std::make_shared<PackageTypeHandler>(std::move(helper), g);
}

}  // namespace handlers
