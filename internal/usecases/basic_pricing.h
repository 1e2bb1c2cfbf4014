#pragma once
// Tariffs (basic pricing): a tariff row with its component values, written
// together in one transaction and read together. The tariff row goes through
// the shared resource machinery; this use case adds the component rows, the
// reply form and the match read.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/basic_pricing.h"
#include "internal/domain/basic_pricing_component.h"
#include "internal/handlers/dto/basic_pricing.h"
#include "internal/usecases/resource.h"

namespace usecases {

// The tariff row over the shared machinery. Merchant users list and match only
// their own merchant's tariffs (shared ones are reached by id only); a delete
// takes the component rows with it in its transaction.
struct BasicPricingRules {
  using Row = domain::BasicPricing;
  static constexpr bool kListsOwnRowsOnly = true;
  static std::string_view AllOrder() { return "id ASC"; }
  static const ListingConfig& Listing();
  // Its ten areas, package type and transport mode; the component rows'
  // cost components are checked by the write's own step.
  static References ReferencesOf(const Row& row);
  static Status BeforeDelete(sql::Tx& tx, const Row& row);
};

class BasicPricingUsecaseInterface {
 public:
  using Response = dto::CreateBasicPricingResponse;
  using Request = dto::CreateBasicPricingRequest;

  virtual ~BasicPricingUsecaseInterface() = default;
  // The caller's tariffs with their component rows, a batch at a time (see
  // ResourceUsecaseInterface::EachOfAll).
  virtual Status EachOfAll(const ExactFilters& filters, const std::function<bool(std::vector<Response>& batch)>& each) = 0;
  virtual Status GetList(const datatable::DataTableRequest& request, datatable::PageSink& page) = 0;
  virtual Result<Response> GetByID(const std::string& id) = 0;
  // Nothing when the tariff is not found or any read fails.
  virtual std::optional<Response> GetMatch(const std::string& id) = 0;
  virtual Result<Response> Create(const Request& request, const std::string& created_by,
                                  const std::optional<std::string>& merchantid) = 0;
  virtual Result<Response> Update(const std::string& id, const Request& request, const std::string& updated_by) = 0;
  virtual Status Delete(const std::string& id) = 0;
};

class BasicPricingUsecase : public BasicPricingUsecaseInterface {
 public:
  BasicPricingUsecase(helpers::HelperPtr helper, domain::User auth_user);

  Status EachOfAll(const ExactFilters& filters, const std::function<bool(std::vector<Response>& batch)>& each) override;
  Status GetList(const datatable::DataTableRequest& request, datatable::PageSink& page) override;
  Result<Response> GetByID(const std::string& id) override;
  std::optional<Response> GetMatch(const std::string& id) override;
  Result<Response> Create(const Request& request, const std::string& created_by,
                          const std::optional<std::string>& merchantid) override;
  Result<Response> Update(const std::string& id, const Request& request, const std::string& updated_by) override;
  Status Delete(const std::string& id) override;

  helpers::HelperPtr Helper;
  domain::User AuthUser;

 private:
  using Components = std::vector<domain::BasicPricingComponent>;
  using TariffRows = ResourceUsecase<BasicPricingRules, ResourceUsecaseInterface<domain::BasicPricing>>;

  // The components of the given tariffs in one query, by tariff id, in the
  // database's order; no query for an empty list.
  Result<std::map<std::string, Components>> loadComponents(const std::vector<std::string>& ids) const;
  static Response toResponse(const domain::BasicPricing& row, const Components& components);
  // The columns a create or an update writes, and the step that writes the
  // request's component rows (into `written`) once the tariff has its id;
  // with `replace` the tariff's earlier component rows are deleted first.
  static TariffRows::Changes changesOf(const Request& request, Components& written, bool replace);

  TariffRows rows_;
};

std::unique_ptr<BasicPricingUsecaseInterface> NewBasicPricingUsecase(helpers::HelperPtr helper,
                                                                     domain::User auth_user);

}  // namespace usecases
