/*
 * Serves cost components through the shared resource routes and adds two that shift a component in
 * the display order. CostComponentRoutes gives the base template its types and factories, and
 * RouteList extends the base's table. Both extra routes end in Move, which differs between them
 * only in the use case method it calls and the text it replies.
 */
#pragma once
// The cost component resource under /master-data/cost-components: the shared
// routes and the two moves of a component in the display order.
#include <memory>
#include <string>
#include <string_view>

#include "internal/handlers/dto/cost_component.h"
#include "internal/handlers/router/resource.h"
#include "internal/usecases/cost_component.h"

namespace handlers {

struct CostComponentRoutes {
  using Usecase = usecases::CostComponentUsecaseInterface;
  using Filter = dto::CostComponentFilterAllRequest;
  using CreateRequest = dto::CreateCostComponentRequest;
  using UpdateRequest = dto::UpdateCostComponentRequest;
  using Reply = dto::CreateCostComponentResponse;
  static constexpr std::string_view kGroup = "cost-components";
  static constexpr std::string_view kName = "cost component";

  static std::unique_ptr<Usecase> NewUsecase(helpers::HelperPtr helper, domain::User caller) {
    return usecases::NewCostComponentUsecase(std::move(helper), std::move(caller));
  }
  // The position (`inc`) is not the request's: a create takes the next one,
  // an update keeps it.
  template <class Request>
  static void Fill(domain::CostComponent& row, const Request& request) {
    // These five columns are replaced as a whole, so a value left empty in the request also
    // overwrites the stored one.
    row.name = request.Name;
    row.code = request.Code;
    row.value = request.Value;
    row.component_type = request.ComponentType;
    row.unit_type = request.UnitType;
  }
};

class CostComponentHandler : public ResourceHandler<CostComponentRoutes> {
 public:
  using ResourceHandler::ResourceHandler;

  // Starts from the shared table and appends, so the shared routes keep their order and come
  // first.
  RouteTable RouteList() override {
    RouteTable routes = SharedRoutes();
    routes.push_back({"POST", "/sortup", Bound(&CostComponentHandler::SortUp)});
    routes.push_back({"POST", "/sortdown", Bound(&CostComponentHandler::SortDown)});
    return routes;
  }

  void SortUp(router::Context& c) { Move(c, &usecases::CostComponentUsecaseInterface::SortUp, "Sorting Up Success"); }
  void SortDown(router::Context& c) {
    Move(c, &usecases::CostComponentUsecaseInterface::SortDown, "Sorting Down Success");
  }

 private:
  using MoveOperation = Status (usecases::CostComponentUsecaseInterface::*)(const std::string&);

  // Caller first, then the body: a move names the component by its 26-character id.
  void Move(router::Context& c, MoveOperation move, std::string_view done) {
    // Resolving the caller first means an unauthenticated request gets 401 even when its body is
    // malformed; `caller` is then moved into the use case and must not be used afterwards.
    auto caller = Caller(*Helper, c);
    if (!caller) return;
    auto request = BindStrict<dto::MatchCostComponentRequest>(c);
    if (!request) return;
    auto usecase = Usecase(c, std::move(*caller));
    // Calls through the member pointer, so one body serves both directions. The use case is
    // dereferenced first because std::unique_ptr has no ->* operator.
    Status moved = ((*usecase).*move)(request->ID);
    if (!moved) return response::Error(c, StatusOf(moved.error(), Call::kWrite), moved.message());
    response::Success(c, json::Value{{"message", std::string(done)}});
  }
};

inline std::shared_ptr<CostComponentHandler> NewCostComponentHandler(helpers::HelperPtr helper,
                                                                     const router::RouterGroup& g) {
  return std::make_shared<CostComponentHandler>(std::move(helper), g);
}

}  // namespace handlers
