/*
 * Supplies the types, factory and column copy that the shared resource handler needs for modas.
 * The handler adds no operations and keeps the default route list, so it has the six shared routes
 * and no import.
 */
#pragma once
// The transport mode resource under /master-data/modas.
#include <memory>
#include <string_view>

#include "internal/handlers/dto/moda.h"
#include "internal/handlers/router/resource.h"
#include "internal/usecases/moda.h"

namespace handlers {

struct ModaRoutes {
  using Usecase = usecases::ModaUsecaseInterface;
  using Filter = dto::ModaFilterAllRequest;
  using CreateRequest = dto::CreateModaRequest;
  using UpdateRequest = dto::UpdateModaRequest;
  using Reply = dto::CreateModaResponse;
  static constexpr std::string_view kGroup = "modas";
  static constexpr std::string_view kName = "moda";

  static std::unique_ptr<Usecase> NewUsecase(helpers::HelperPtr helper, domain::User caller) {
    return usecases::NewModaUsecase(std::move(helper), std::move(caller));
  }
  // One template covers the create and update requests; both must have a Name, the sole column a
  // request sets here.
  template <class Request>
  static void Fill(domain::Moda& row, const Request& request) {
    row.name = request.Name;
  }
};

class ModaHandler : public ResourceHandler<ModaRoutes> {
 public:
  using ResourceHandler::ResourceHandler;
};

inline std::shared_ptr<ModaHandler> NewModaHandler(helpers::HelperPtr helper, const router::RouterGroup& g) {
  return std::make_shared<ModaHandler>(std::move(helper), g);
}

}  // namespace handlers
