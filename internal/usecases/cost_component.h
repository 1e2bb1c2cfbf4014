#pragma once
// Cost components: the coded elements a tariff gives a value each, kept in a
// display order (`inc`) that moves exchange one place at a time.
#include <memory>
#include <string>
#include <string_view>

#include "internal/domain/cost_component.h"
#include "internal/usecases/resource.h"

namespace usecases {

struct CostComponentRules {
  using Row = domain::CostComponent;
  static std::string_view AllOrder() { return "inc ASC, name ASC"; }
  static const ListingConfig& Listing();
  // A new component goes after the highest position of the caller's scope:
  // the own merchant's components for a merchant user, every component for
  // the super-administrator.
  static Status BeforeInsert(sql::Tx& tx, domain::CostComponent& row, const Tenant& tenant);
};

class CostComponentUsecaseInterface : public ResourceUsecaseInterface<domain::CostComponent> {
 public:
  // Exchange the component's position with the next higher (SortUp) or the
  // next lower (SortDown) position among the components of its merchant. No
  // neighbour: nothing changes and the move succeeds. Not recorded in the
  // activity log.
  virtual Status SortUp(const std::string& id) = 0;
  virtual Status SortDown(const std::string& id) = 0;
};

class CostComponentUsecase : public ResourceUsecase<CostComponentRules, CostComponentUsecaseInterface> {
 public:
  using ResourceUsecase::ResourceUsecase;

  Status SortUp(const std::string& id) override;
  Status SortDown(const std::string& id) override;

 private:
  // `comparison` selects the neighbours ("inc>?" or "inc<?"), `order` picks the
  // nearest of them ("inc ASC" or "inc DESC").
  Status Move(const std::string& id, const char* comparison, const char* order);
};

std::unique_ptr<CostComponentUsecaseInterface> NewCostComponentUsecase(helpers::HelperPtr helper,
                                                                       domain::User auth_user);

}  // namespace usecases
