/*
 * Ties the postal code use case, DTOs and import handler to the shared resource machinery.
 * PostalCodeRoutes is a compile-time record: the base handlers call NewUsecase and
 * NewImportHandler per request with that request's caller, and Fill when a create or update is
 * applied to a row. The handler class itself only inherits constructors.
 */
#pragma once
// The postal code resource under /master-data/postal-codes.
#include <memory>
#include <string_view>

#include "internal/handlers/dto/postal_code.h"
#include "internal/handlers/router/importable.h"
#include "internal/importers/postal_code/postal_code.h"
#include "internal/usecases/postal_code.h"

namespace handlers {

struct PostalCodeRoutes {
  using Usecase = usecases::PostalCodeUsecaseInterface;
  using Filter = dto::PostalCodeFilterAllRequest;
  using CreateRequest = dto::CreatePostalCodeRequest;
  using UpdateRequest = dto::UpdatePostalCodeRequest;
  using Reply = dto::CreatePostalCodeResponse;
  using ImportReply = dto::ImportPostalCodeResponse;
  static constexpr std::string_view kGroup = "postal-codes";
  // Goes into reply texts, so a failed read by id says "postal code not found" and a delete
  // "postal code deleted".
  static constexpr std::string_view kName = "postal code";

  static std::unique_ptr<Usecase> NewUsecase(helpers::HelperPtr helper, domain::User caller) {
    return usecases::NewPostalCodeUsecase(std::move(helper), std::move(caller));
  }
  static std::shared_ptr<importer::ImportHandler> NewImportHandler(helpers::HelperPtr helper, domain::User caller) {
    return importers::NewPostalCodeImportHandler(std::move(caller), std::move(helper));
  }
  // One template serves create and update, so both request types need these five fields. An update
  // assigns all of them and does not merge.
  template <class Request>
  static void Fill(domain::PostalCode& row, const Request& request) {
    row.postal_code = request.PostalCode;
    row.province_id = request.ProvinceID;
    row.city_id = request.CityID;
    row.district_id = request.DistrictID;
    row.subdistrict_id = request.SubdistrictID;
  }
};

class PostalCodeHandler : public ImportableResourceHandler<PostalCodeRoutes> {
 public:
  using ImportableResourceHandler::ImportableResourceHandler;
};

inline std::shared_ptr<PostalCodeHandler> NewPostalCodeHandler(helpers::HelperPtr helper, const router::RouterGroup& g,
                                                               importer::JobRunner* jobs) {
  return std::make_shared<PostalCodeHandler>(std::move(helper), g, jobs);
}

}  // namespace handlers
