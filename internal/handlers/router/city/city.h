/*
 * Plugs cities into the importable resource routes. CityRoutes supplies the types, path, name and
 * factories, and the base class template takes them at compile time, so the handler adds no code
 * of its own.
 */
#pragma once
// The city resource under /master-data/cities.
#include <memory>
#include <string_view>

#include "internal/handlers/dto/city.h"
#include "internal/handlers/router/importable.h"
#include "internal/importers/city/city.h"
#include "internal/usecases/city.h"

namespace handlers {

struct CityRoutes {
  using Usecase = usecases::CityUsecaseInterface;
  using Filter = dto::CityFilterAllRequest;
  using CreateRequest = dto::CreateCityRequest;
  using UpdateRequest = dto::UpdateCityRequest;
  using Reply = dto::CreateCityResponse;
  using ImportReply = dto::ImportCityResponse;
  static constexpr std::string_view kGroup = "cities";
  static constexpr std::string_view kName = "city";

  static std::unique_ptr<Usecase> NewUsecase(helpers::HelperPtr helper, domain::User caller) {
    return usecases::NewCityUsecase(std::move(helper), std::move(caller));
  }
  // The importer factory takes the caller first, the reverse of this function's order.
  static std::shared_ptr<importer::ImportHandler> NewImportHandler(helpers::HelperPtr helper, domain::User caller) {
    return importers::NewCityImportHandler(std::move(caller), std::move(helper));
  }
  // Overwrites all three columns from the request, so an empty field replaces the stored value;
  // the row's other columns, its id among them, stay as they were.
  template <class Request>
  static void Fill(domain::City& row, const Request& request) {
    row.name = request.Name;
    row.province_id = request.ProvinceID;
    row.port = request.Port;
  }
};

class CityHandler : public ImportableResourceHandler<CityRoutes> {
 public:
  using ImportableResourceHandler::ImportableResourceHandler;
};

// `jobs` is passed on as a raw pointer, so no ownership moves here.
inline std::shared_ptr<CityHandler> NewCityHandler(helpers::HelperPtr helper, const router::RouterGroup& g,
                                                   importer::JobRunner* jobs) {
  return std::make_shared<CityHandler>(std::move(helper), g, jobs);
}

}  // namespace handlers
