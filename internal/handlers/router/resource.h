#pragma once
// The handler machinery that the master-data resources share: the six routes
// and, per route, the steps in their fixed order (caller, binding, use case,
// reply). A resource is a routes record:
//
//   struct ProvinceRoutes {
//     using Usecase = usecases::ProvinceUsecaseInterface;
//     static std::unique_ptr<Usecase> NewUsecase(helpers::HelperPtr, domain::User);
//     using Filter = dto::ProvinceFilterAllRequest;  using CreateRequest = ...;  using UpdateRequest = ...;
//     using Reply = dto::CreateProvinceResponse;
//     static constexpr std::string_view kGroup = "provinces", kName = "province";
//     static void Fill(domain::Province& row, const dto::CreateProvinceRequest& req);  // and for UpdateRequest
//   };
//
// A resource with routes of its own derives its handler from
// ResourceHandler<Routes>, adds the operations, and overrides RouteList to
// extend SharedRoutes():
//
//   RouteTable RouteList() override {
//     RouteTable routes = SharedRoutes();
//     routes.push_back({"POST", "/sortup", Bound(&CostComponentHandler::SortUp)});
//     return routes;
//   }
//
// A resource whose use case composes the reply records itself (a tariff with
// its component rows) has a use case without `Row`: its reads and writes give
// `Reply` records, and its Create and Update take the bound request; Routes
// then needs no `Fill`.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/handlers/dto/record.h"
#include "internal/handlers/router/bind.h"
#include "internal/handlers/router/caller.h"
#include "internal/handlers/router/error_status.h"
#include "internal/handlers/router/listing.h"
#include "internal/usecases/tenant.h"
#include "pkg/binding/binding.h"
#include "pkg/datatable/datatable.h"
#include "pkg/helpers/helpers.h"
#include "pkg/response/response.h"
#include "pkg/router/engine.h"

namespace handlers {

// One route of a resource: the method, the path below the resource's group
// and the operation that answers it.
struct ResourceRoute {
  std::string_view method;
  std::string_view path;
  router::HandlerFunc handle;
  // The route's own request body limit (an upload); the engine's otherwise.
  std::optional<size_t> body_limit = std::nullopt;
};
using RouteTable = std::vector<ResourceRoute>;

namespace detail {

// What the use case's reads and writes give: its rows, or the reply records
// where the use case composes them.
template <class Routes>
struct ItemOf {
  using type = typename Routes::Reply;
};
template <class Routes>
  requires requires { typename Routes::Usecase::Row; }
struct ItemOf<Routes> {
  using type = typename Routes::Usecase::Row;
};

}  // namespace detail

template <class Routes>
class ResourceHandler : public std::enable_shared_from_this<ResourceHandler<Routes>> {
 public:
  using Item = typename detail::ItemOf<Routes>::type;
  static constexpr bool kComposesReplies = std::is_same_v<Item, typename Routes::Reply>;

  ResourceHandler(helpers::HelperPtr helper, router::RouterGroup group)
      : Helper(std::move(helper)), Group(std::move(group)) {}
  virtual ~ResourceHandler() = default;

  // Opens the resource's group below the given one and registers its routes
  // in the order of RouteList. The handler must be owned by a shared_ptr.
  void Router() {
    auto group = Group.Group(Routes::kGroup);
    for (ResourceRoute& route : RouteList()) {
      auto target = route.body_limit ? group.WithBodyLimit(*route.body_limit) : group;
      target.Handle(route.method, route.path, std::move(route.handle));
    }
  }

  // The resource's routes in registration order; the shared ones unless the
  // resource extends them.
  virtual RouteTable RouteList() { return SharedRoutes(); }

  // The six routes every resource has.
  RouteTable SharedRoutes() {
    return {
        {"GET", "/", Bound(&ResourceHandler::GetAll)},
        {"POST", "/list", Bound(&ResourceHandler::GetList)},
        {"GET", "/:id", Bound(&ResourceHandler::GetByID)},
        {"POST", "/", Bound(&ResourceHandler::Create)},
        {"PUT", "/:id", Bound(&ResourceHandler::Update)},
        {"DELETE", "/:id", Bound(&ResourceHandler::Delete)},
    };
  }

  void GetAll(router::Context& c) {
    auto caller = Caller(*Helper, c);
    if (!caller) return;
    auto filter = binding::BindQuery<typename Routes::Filter>([&](std::string_view key) { return c.Query(key); });
    if (!filter) return response::Error(c, 400, filter.message());
    auto usecase = Usecase(c, std::move(*caller));
    response::SuccessList(c, [&](response::ListWriter& list) {
      return usecase->EachOfAll(dto::Filters(*filter), [&](std::vector<Item>& items) {
        for (const Item& item : items) {
          if (!list.Add(ReplyOf(item))) return false;
        }
        return true;
      });
    });
  }

  void GetList(router::Context& c) {
    auto caller = Caller(*Helper, c);
    if (!caller) return;
    auto request = datatable::BindRequest(c.Body());
    if (!request) return response::Error(c, 400, datatable::kRequestFormatInvalid);
    auto usecase = Usecase(c, std::move(*caller));
    ListingReply(c, *request, [&](datatable::PageSink& page) { return usecase->GetList(*request, page); });
  }

  void GetByID(router::Context& c) {
    auto caller = Caller(*Helper, c);
    if (!caller) return;
    auto found = Usecase(c, std::move(*caller))->GetByID(c.Param("id"));
    if (!found) {
      const std::string fixed = std::string(Routes::kName) + " not found";
      return response::Error(c, StatusOf(found.error(), Call::kReadById), ReplyText(found.error(), fixed));
    }
    response::Success(c, ReadReplyOf(*found));
  }

  void Create(router::Context& c) {
    auto request = BindStrict<typename Routes::CreateRequest>(c);
    if (!request) return;
    auto caller = Caller(*Helper, c);
    if (!caller) return;
    auto merchant_id = usecases::Tenant(*caller).CreatedRowMerchant();
    if (!merchant_id) return response::Error(c, StatusOf(merchant_id.error(), Call::kWrite), merchant_id.message());
    const std::string created_by = caller->id;
    auto created = Usecase(c, std::move(*caller))->Create(WriteOf(*request), created_by, *merchant_id);
    if (!created) return response::Error(c, StatusOf(created.error(), Call::kWrite), created.message());
    response::Created(c, ReplyOf(*created));
  }

  void Update(router::Context& c) {
    const std::string id = c.Param("id");
    auto request = BindStrict<typename Routes::UpdateRequest>(c);
    if (!request) return;
    auto caller = Caller(*Helper, c);
    if (!caller) return;
    const std::string updated_by = caller->id;
    auto updated = Usecase(c, std::move(*caller))->Update(id, WriteOf(*request), updated_by);
    if (!updated) return response::Error(c, StatusOf(updated.error(), Call::kWrite), updated.message());
    response::Success(c, ReplyOf(*updated));
  }

  void Delete(router::Context& c) {
    auto caller = Caller(*Helper, c);
    if (!caller) return;
    auto deleted = Usecase(c, std::move(*caller))->Delete(c.Param("id"));
    if (!deleted) return response::Error(c, StatusOf(deleted.error(), Call::kWrite), deleted.message());
    response::Success(c, json::Value{{"message", std::string(Routes::kName) + " deleted"}});
  }

 protected:
  // An operation of this handler (or of the derived handler H) as a route
  // handler that keeps the handler alive.
  template <class H>
  router::HandlerFunc Bound(void (H::*operation)(router::Context&)) {
    auto self = std::static_pointer_cast<H>(this->shared_from_this());
    return [self, operation](router::Context& c) { ((*self).*operation)(c); };
  }

  // The use case of the request's caller, on the caller's view of the helper.
  std::unique_ptr<typename Routes::Usecase> Usecase(const router::Context& c, domain::User caller) const {
    return Routes::NewUsecase(RequestHelper(c, Helper), std::move(caller));
  }
  // The reply record of an item in its JSON form.
  static json::Value ReplyOf(const Item& item) {
    if constexpr (kComposesReplies) {
      return dto::ToJSON(item);
    } else {
      return dto::ToJSON(dto::FromRow<typename Routes::Reply>(item));
    }
  }
  // A read by id answers with the row's own JSON form, or the composed reply.
  static json::Value ReadReplyOf(const Item& item) {
    if constexpr (kComposesReplies) {
      return dto::ToJSON(item);
    } else {
      return item.ToJSON();
    }
  }
  // What a create or an update hands the use case: the columns the request
  // sets on the row, or the request itself where the use case composes.
  template <class Request>
  static decltype(auto) WriteOf(const Request& request) {
    if constexpr (kComposesReplies) {
      return (request);
    } else {
      return typename Routes::Usecase::Changes([&request](Item& row) { Routes::Fill(row, request); });
    }
  }

  helpers::HelperPtr Helper;
  router::RouterGroup Group;
};

}  // namespace handlers
