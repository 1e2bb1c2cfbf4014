/*
 * Ties the subdistrict use case, DTOs and import handler to the shared resource and import routes.
 * A request flows from the inherited handler into a use case built for its caller, and
 * SubdistrictRoutes::Fill carries the bound fields onto the row.
 */
#pragma once
// The subdistrict resource under /master-data/subdistricts.
#include <memory>
#include <string_view>

#include "internal/handlers/dto/subdistrict.h"
#include "internal/handlers/router/importable.h"
#include "internal/importers/subdistrict/subdistrict.h"
#include "internal/usecases/subdistrict.h"

namespace handlers {

struct SubdistrictRoutes {
  using Usecase = usecases::SubdistrictUsecaseInterface;
  using Filter = dto::SubdistrictFilterAllRequest;
  using CreateRequest = dto::CreateSubdistrictRequest;
  using UpdateRequest = dto::UpdateSubdistrictRequest;
  using Reply = dto::CreateSubdistrictResponse;
  using ImportReply = dto::ImportSubdistrictResponse;
  static constexpr std::string_view kGroup = "subdistricts";
  static constexpr std::string_view kName = "subdistrict";

  static std::unique_ptr<Usecase> NewUsecase(helpers::HelperPtr helper, domain::User caller) {
    return usecases::NewSubdistrictUsecase(std::move(helper), std::move(caller));
  }
  static std::shared_ptr<importer::ImportHandler> NewImportHandler(helpers::HelperPtr helper, domain::User caller) {
    return importers::NewSubdistrictImportHandler(std::move(caller), std::move(helper));
  }
  // Runs inside the Changes callback that WriteOf builds, which refers to the request by
  // reference, so the use case must apply it before the request handler returns. The parent ids
  // are copied as given, with no check here that they belong together.
  template <class Request>
  static void Fill(domain::Subdistrict& row, const Request& request) {
    row.name = request.Name;
    row.province_id = request.ProvinceID;
    row.city_id = request.CityID;
    row.district_id = request.DistrictID;
  }
};

class SubdistrictHandler : public ImportableResourceHandler<SubdistrictRoutes> {
 public:
  using ImportableResourceHandler::ImportableResourceHandler;
};

// Ownership by shared_ptr is required: building the routes calls shared_from_this, which throws
// std::bad_weak_ptr on an object that no shared_ptr owns.
inline std::shared_ptr<SubdistrictHandler> NewSubdistrictHandler(helpers::HelperPtr helper, const router::RouterGroup& g,
                                                                 importer::JobRunner* jobs) {
  return std::make_shared<SubdistrictHandler>(std::move(helper), g, jobs);
}

}  // namespace handlers
