/*
 * Serves the recorded changes over HTTP: two list reads, one read by id and a revert. Router()
 * binds the routes to the handler, and each request first resolves its caller, then builds a use
 * case for that caller alone, so the handler keeps no request state. The use case does the work,
 * and its failures become a status and text here. A missing caller has already been answered with
 * 401, which is why the methods then simply return.
 */
#include "internal/handlers/router/activity_log/activity_log.h"

#include <string>
#include <utility>

#include "internal/handlers/dto/activity_log.h"
#include "internal/handlers/dto/record.h"
#include "internal/handlers/router/caller.h"
#include "internal/handlers/router/error_status.h"
#include "internal/handlers/router/listing.h"
#include "internal/usecases/activity_log.h"
#include "internal/usecases/tenant.h"
#include "pkg/binding/binding.h"
#include "pkg/datatable/datatable.h"
#include "pkg/response/response.h"

namespace handlers {
namespace {

// The reply form of an entry; `cascade_count` only when rows were captured.
json::Value ReplyOf(const dto::ActivityLogResponse& entry) {
  json::Value reply = dto::ToJSON(entry);
  if (entry.CascadeCount == 0) reply.erase("cascade_count");
  return reply;
}

}  // namespace

// Needs an object already owned by a shared_ptr, as NewActivityLogHandler makes it;
// shared_from_this() throws on any other.
void ActivityLogHandler::Router() {
  auto self = shared_from_this();
  Group.GET("/", [self](router::Context& c) { self->GetAll(c); });
  Group.POST("/list", [self](router::Context& c) { self->GetList(c); });
  Group.GET("/:id", [self](router::Context& c) { self->GetByID(c); });
  Group.POST("/:id/revert", [self](router::Context& c) { self->Revert(c); });
}

void ActivityLogHandler::GetAll(router::Context& c) {
  auto caller = Caller(*Helper, c);
  if (!caller) return;
  // The filter is bound before the list reply starts, so a bad query can still be answered with a
  // plain 400.
  auto filter = binding::BindQuery<dto::ActivityLogFilterRequest>([&](std::string_view key) { return c.Query(key); });
  if (!filter) return response::Error(c, 400, filter.message());
  auto usecase = usecases::NewActivityLogUsecase(RequestHelper(c, Helper), std::move(*caller));
  response::SuccessList(c, [&](response::ListWriter& list) {
    return usecase->EachEntry(*filter, [&](std::vector<dto::ActivityLogResponse>& entries) {
      for (const dto::ActivityLogResponse& entry : entries) {
        // A refused Add becomes this callback's own false, so the rest of the batch is not
        // converted.
        if (!list.Add(ReplyOf(entry))) return false;
      }
      return true;
    });
  });
}

void ActivityLogHandler::GetList(router::Context& c) {
  auto caller = Caller(*Helper, c);
  if (!caller) return;
  auto request = datatable::BindRequest(c.Body());
  // Replies with the fixed format text, not the binder's own message.
  if (!request) return response::Error(c, 400, datatable::kRequestFormatInvalid);
  auto usecase = usecases::NewActivityLogUsecase(RequestHelper(c, Helper), std::move(*caller));
  ListingReply(c, *request, [&](datatable::PageSink& page) { return usecase->GetList(*request, page); });
}

void ActivityLogHandler::GetByID(router::Context& c) {
  auto caller = Caller(*Helper, c);
  if (!caller) return;
  auto found = usecases::NewActivityLogUsecase(RequestHelper(c, Helper), std::move(*caller))->GetByID(c.Param("id"));
  if (!found) {
    return response::Error(c, StatusOf(found.error(), Call::kReadById),
                           ReplyText(found.error(), usecases::kActivityLogNotFound));
  }
  response::Success(c, ReplyOf(*found));
}

void ActivityLogHandler::Revert(router::Context& c) {
  auto caller = Caller(*Helper, c);
  if (!caller) return;
  // Must stay ahead of the use case below, which takes the caller by move; checked here, a refused
  // user causes no call to Revert.
  if (!usecases::Tenant(*caller).IsSuperAdmin()) return response::Error(c, 403, "only Super Admin can revert");
  Status reverted = usecases::NewActivityLogUsecase(RequestHelper(c, Helper), std::move(*caller))->Revert(c.Param("id"));
  if (!reverted) return response::Error(c, StatusOf(reverted.error(), Call::kWrite), reverted.message());
  response::Success(c, json::Value{{"message", "action reverted successfully"}});
}

std::shared_ptr<ActivityLogHandler> NewActivityLogHandler(helpers::HelperPtr helper, const router::RouterGroup& g) {
  return std::make_shared<ActivityLogHandler>(std::move(helper), g);
}

}  // namespace handlers
