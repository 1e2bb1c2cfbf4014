/*
 * Plugs districts into the importable resource routes. DistrictRoutes names the types, path and
 * factories that the base template uses, and the handler class only inherits the constructors and
 * behaviour.
 */
#pragma once
// The district resource under /master-data/districts.
#include <memory>
#include <string_view>

#include "internal/handlers/dto/district.h"
#include "internal/handlers/router/importable.h"
#include "internal/importers/district/district.h"
#include "internal/usecases/district.h"

namespace handlers {

struct DistrictRoutes {
  using Usecase = usecases::DistrictUsecaseInterface;
  using Filter = dto::DistrictFilterAllRequest;
  using CreateRequest = dto::CreateDistrictRequest;
  using UpdateRequest = dto::UpdateDistrictRequest;
  using Reply = dto::CreateDistrictResponse;
  using ImportReply = dto::ImportDistrictResponse;
  static constexpr std::string_view kGroup = "districts";
  static constexpr std::string_view kName = "district";

  static std::unique_ptr<Usecase> NewUsecase(helpers::HelperPtr helper, domain::User caller) {
    return usecases::NewDistrictUsecase(std::move(helper), std::move(caller));
  }
  // Swaps the arguments: the importer factory expects the caller before the helper.
  static std::shared_ptr<importer::ImportHandler> NewImportHandler(helpers::HelperPtr helper, domain::User caller) {
    return importers::NewDistrictImportHandler(std::move(caller), std::move(helper));
  }
  // A template, so one body fills a row from any request type with these three fields. Province
  // and city are copied as given, with no check here that the city belongs to the province.
  template <class Request>
  static void Fill(domain::District& row, const Request& request) {
    row.name = request.Name;
    row.province_id = request.ProvinceID;
    row.city_id = request.CityID;
  }
};

class DistrictHandler : public ImportableResourceHandler<DistrictRoutes> {
 public:
  using ImportableResourceHandler::ImportableResourceHandler;
};

// Builds the handler in a shared_ptr; `jobs` is handed over as a raw pointer and stays owned
// elsewhere.
inline std::shared_ptr<DistrictHandler> NewDistrictHandler(helpers::HelperPtr helper, const router::RouterGroup& g,
                                                           importer::JobRunner* jobs) {
  return std::make_shared<DistrictHandler>(std::move(helper), g, jobs);
}

}  // namespace handlers
