#pragma once
// The import endpoints of an area resource, added to the shared routes as
// rows 7 to 10: the template download, the upload, the status of a background
// job and its stop. A resource's routes record adds
//
//   using ImportReply = dto::ImportProvinceResponse;
//   static std::shared_ptr<importer::ImportHandler> NewImportHandler(helpers::HelperPtr, domain::User);
//
// A job belongs to the merchant of the user who started it (none for the
// super-administrator's). The status and stop endpoints of every resource
// serve the jobs started through any other, but only to a caller whose tenant
// reaches the job's merchant; any other job answers as an unknown id. The
// background jobs run on the process's job runner, which bounds how many run
// at once (429 past it).
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "internal/handlers/dto/import.h"
#include "internal/handlers/router/caller.h"
#include "internal/handlers/router/error_status.h"
#include "internal/handlers/router/import_stores.h"
#include "internal/handlers/router/resource.h"
#include "internal/usecases/tenant.h"
#include "pkg/binding/binding.h"
#include "pkg/importer/importer.h"
#include "pkg/multipart/multipart.h"
#include "pkg/response/response.h"

namespace handlers {

inline constexpr std::string_view kUploadField = "file";
// The largest upload an import accepts.
inline constexpr size_t kUploadLimit = 64 * 1024 * 1024;

template <class Routes>
class ImportableResourceHandler : public ResourceHandler<Routes> {
 public:
  // `jobs` runs the background jobs and outlives the handler's requests.
  ImportableResourceHandler(helpers::HelperPtr helper, router::RouterGroup group, importer::JobRunner* jobs)
      : ResourceHandler<Routes>(std::move(helper), std::move(group)), Jobs(jobs) {}

  RouteTable RouteList() override {
    RouteTable routes = this->SharedRoutes();
    routes.push_back({"GET", "/template", this->Bound(&ImportableResourceHandler::Template)});
    routes.push_back({"POST", "/import", this->Bound(&ImportableResourceHandler::Import), kUploadLimit});
    routes.push_back({"POST", "/import/stop", this->Bound(&ImportableResourceHandler::ImportStop)});
    routes.push_back({"GET", "/import/status/:jobId", this->Bound(&ImportableResourceHandler::ImportStatus)});
    return routes;
  }

  void Template(router::Context& c) {
    auto caller = Caller(*this->Helper, c);
    if (!caller) return;
    Engine(c, std::move(*caller))->ServeTemplate(c);
  }

  void Import(router::Context& c) {
    auto caller = Caller(*this->Helper, c);
    if (!caller) return;
    // Imported rows carry the user's merchant: a merchant user without one
    // would write shared rows, which only the super-administrator may.
    if (!usecases::Tenant(*caller).MayCreate(caller->merchant_id)) {
      return response::Error(c, 403, usecases::kSharedRowsForbidden);
    }
    // The file part is a view into the body, which a background job keeps.
    std::shared_ptr<const std::string> body = c.SharedBody();
    auto file = multipart::FormFile(c.Header("Content-Type"), *body, kUploadField);
    if (!file) return response::Error(c, 400, "File is required");
    const std::string user_id = caller->id;
    auto result = Engine(c, std::move(*caller))->Process(importer::Upload{body, file->data}, user_id, file->filename);
    if (!result) return response::Error(c, StatusOf(result.error(), Call::kUpload), result.message());
    response::Success(c, dto::ImportReplyOf<typename Routes::ImportReply>(std::move(*result)).ToJSON());
  }

  // The reply is written as the job's error texts and log are read, so that
  // neither is held whole however long it is.
  void ImportStatus(router::Context& c) {
    auto caller = Caller(*this->Helper, c);
    if (!caller) return;
    auto status = Engine(c, std::move(*caller))->GetJobStatus(c.Param("jobId"));
    if (!status) return response::Error(c, 404, "Job not found");
    response::SuccessStream(c, [&status](response::BodyWriter& body) {
      return status->Write([&body](std::string_view piece) { return body.Write(piece); });
    });
  }

  void ImportStop(router::Context& c) {
    auto caller = Caller(*this->Helper, c);
    if (!caller) return;
    auto request = binding::BindJSON<dto::StopImportRequest>(c.Body());
    if (!request) {
      c.AddError(request.message());
      return response::Error(c, 400, "job_id is required");
    }
    Status stopped = Engine(c, std::move(*caller))->StopJob(request->JobID);
    if (!stopped) return response::Error(c, 400, stopped.message());
    response::Success(c, json::Value{{"message", "Job stopped"}});
  }

 private:
  // The import engine of the request's caller, on the caller's view of the
  // helper (a background job keeps it, and keeps its writes for the
  // caller's reads as it ends).
  std::shared_ptr<importer::ImporterInterface> Engine(const router::Context& c, domain::User caller) const {
    const helpers::HelperPtr helper = RequestHelper(c, this->Helper);
    importer::JobScope jobs{usecases::Tenant(caller).Merchant(),
                            [caller](const std::optional<std::string>& merchant_id) {
                              return usecases::Tenant(caller).ReachesOwn(merchant_id);
                            }};
    return importer::NewImporter(ImportStores(helper, Jobs), Routes::NewImportHandler(helper, std::move(caller)),
                                 std::move(jobs));
  }

  importer::JobRunner* Jobs;
};

}  // namespace handlers
