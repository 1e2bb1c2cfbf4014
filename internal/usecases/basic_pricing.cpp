/*
 * Keeps a tariff row and its component rows in step. Row work is handed to rows_, the shared
 * resource use case, which takes its joins and reference list from BasicPricingRules. For writes,
 * changesOf packs the column filling and the component steps into one Changes value, and the rows
 * it inserts come back through `written` to build the reply. For reads, the tariff is fetched
 * first, then its components by tariff id, and toResponse joins the two. A failure in either half
 * fails the call, though GetMatch turns it into an empty result.
 */
#include "internal/usecases/basic_pricing.h"

#include <utility>

#include "internal/database/database.h"
#include "internal/handlers/dto/record.h"

namespace usecases {
namespace {

// Absent when empty: writes store absent values as NULL.
std::optional<std::string> strPtr(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// Zero counts as absent, so a minimum weight of 0 is written as NULL, while 2.5 is kept as it is.
std::optional<float> float32Ptr(float f) {
  if (f == 0) return std::nullopt;
  return f;
}

// Every column listed here is assigned on each write, so an update with an empty field clears the
// stored value instead of keeping it. The row's id and merchant are not touched.
void fill(domain::BasicPricing& row, const dto::CreateBasicPricingRequest& request) {
  row.province_source_id = strPtr(request.ProvinceSourceID);
  row.city_source_id = strPtr(request.CitySourceID);
  row.district_source_id = strPtr(request.DistrictSourceID);
  row.subdistrict_source_id = strPtr(request.SubdistrictSourceID);
  row.postal_code_source_id = strPtr(request.PostalCodeSourceID);
  row.province_destination_id = strPtr(request.ProvinceDestinationID);
  row.city_destination_id = strPtr(request.CityDestinationID);
  row.district_destination_id = strPtr(request.DistrictDestinationID);
  row.subdistrict_destination_id = strPtr(request.SubdistrictDestinationID);
  row.postal_code_destination_id = strPtr(request.PostalCodeDestinationID);
  row.package_type_id = strPtr(request.PackageTypeID);
  row.moda_id = strPtr(request.ModaID);
  row.lead_time = strPtr(request.LeadTime);
  row.minimum_weight = float32Ptr(request.MinimumWeight);
}

// Inserts the request's components of tariff `tariff_id` in request order; an
// empty value is stored as empty text.
Status insertComponents(sql::Tx& tx, const std::string& tariff_id,
                        const std::vector<dto::BasicPricingComponentRequest>& requested,
                        std::vector<domain::BasicPricingComponent>& written) {
  // Drops whatever the caller's vector held, so that it ends up with the rows of this run only.
  written.clear();
  written.reserve(requested.size());
  for (const auto& item : requested) {
    domain::BasicPricingComponent component;
    component.cost_component_id = item.CostComponentID;
    component.value = item.Value;
    component.basic_pricing_id = tariff_id;
    auto inserted = tx.Insert(domain::BasicPricingComponent::TableName(), component.InsertValues(),
                              component.DefaultedColumns());
    if (!inserted) return inserted.error();
    // Takes over what the insert returned before the row is kept, since the reply is built from
    // `written` and not from the request.
    if (Status read = component.Assign(*inserted); !read) return read;
    written.push_back(std::move(component));
  }
  return {};
}

// Shared by the tariff delete and by an update that replaces components. Only a failure is
// reported; the number of rows removed is not looked at.
Status deleteComponents(sql::Executor& db, const std::string& tariff_id) {
  auto deleted = db.Model<domain::BasicPricingComponent>().Where("basic_pricing_id = ?", tariff_id).Delete();
  if (!deleted) return deleted.error();
  return {};
}

}  // namespace

// Province and city are each joined twice, once per end of the route, so each join needs its own
// alias. Left joins keep tariffs whose source, destination or merchant is not set.
const ListingConfig& BasicPricingRules::Listing() {
  static const ListingConfig listing{
      {"LEFT JOIN province AS ps ON basic_pricing.province_source_id=ps.id",
       "LEFT JOIN city AS cs ON basic_pricing.city_source_id=cs.id",
       "LEFT JOIN province AS pd ON basic_pricing.province_destination_id=pd.id",
       "LEFT JOIN city AS cd ON basic_pricing.city_destination_id=cd.id",
       "LEFT JOIN merchant ON basic_pricing.merchant_id=merchant.id"},
      {{"basic_pricing.id", "id", nullptr}},
  };
  return listing;
}

// An area table appears twice, for source and destination, because each column holds its own id. A
// new reference column on the tariff needs an entry here to be part of the list.
References BasicPricingRules::ReferencesOf(const Row& row) {
  return {{"province", "province", row.province_source_id},
          {"city", "city", row.city_source_id},
          {"district", "district", row.district_source_id},
          {"subdistrict", "subdistrict", row.subdistrict_source_id},
          {"postal_code", "postal code", row.postal_code_source_id},
          {"province", "province", row.province_destination_id},
          {"city", "city", row.city_destination_id},
          {"district", "district", row.district_destination_id},
          {"subdistrict", "subdistrict", row.subdistrict_destination_id},
          {"postal_code", "postal code", row.postal_code_destination_id},
          {"package_type", "package type", row.package_type_id},
          {"moda", "moda", row.moda_id}};
}

Status BasicPricingRules::BeforeDelete(sql::Tx& tx, const Row& row) { return deleteComponents(tx, row.id); }

// Members are initialised in declaration order, so Helper and AuthUser are copied before rows_
// takes the arguments by move. Declaring rows_ ahead of them would leave them copying from
// moved-from values.
BasicPricingUsecase::BasicPricingUsecase(helpers::HelperPtr helper, domain::User auth_user)
    : Helper(helper), AuthUser(auth_user), rows_(std::move(helper), std::move(auth_user)) {}

Status BasicPricingUsecase::EachOfAll(const ExactFilters& filters,
                                      const std::function<bool(std::vector<Response>& batch)>& each) {
  // Stands in for a tariff without components, so the lookup below can bind a reference either way
  // without a copy.
  static const Components kNone;
  Status loaded;
  std::vector<Response> responses;
  auto read = rows_.EachOfAll(filters, [&](std::vector<domain::BasicPricing>& rows) {
    std::vector<std::string> ids;
    ids.reserve(rows.size());
    for (const auto& row : rows) ids.push_back(row.id);
    // One component query serves the whole batch, instead of one query per tariff.
    auto components = loadComponents(ids);
    if (!components) {
      // The callback can only say stop, so the cause is kept in `loaded` and returned after the
      // walk has ended.
      loaded = components.error();
      return false;
    }
    // The vector is reused between batches, and `each` may change or empty it, so it is reset
    // before every fill.
    responses.clear();
    for (const auto& row : rows) {
      const auto own = components->find(row.id);
      responses.push_back(toResponse(row, own == components->end() ? kNone : own->second));
    }
    return each(responses);
  });
  if (!read) return read.error();
  return loaded;
}

// Unlike the other reads, this one loads no component rows; the page is filled by the shared
// listing alone.
Status BasicPricingUsecase::GetList(const datatable::DataTableRequest& request, datatable::PageSink& page) {
  return rows_.GetList(request, page);
}

Result<BasicPricingUsecase::Response> BasicPricingUsecase::GetByID(const std::string& id) {
  // The tariff is read first, so an id that the shared read refuses returns its error before any
  // component is queried.
  auto row = rows_.GetByID(id);
  if (!row) return row.error();
  Components components;
  Status read = Helper->Read([&](sql::Pool& db) -> Status {
    auto found =
        db.Model<domain::BasicPricingComponent>().Where("basic_pricing_id = ?", id).Find<domain::BasicPricingComponent>();
    if (!found) return found.error();
    components = std::move(*found);
    return {};
  });
  if (!read) return read.error();
  return toResponse(*row, components);
}

std::optional<BasicPricingUsecase::Response> BasicPricingUsecase::GetMatch(const std::string& id) {
  std::optional<domain::BasicPricing> row;
  Status read = Helper->Read([&](sql::Pool& db) -> Status {
    auto q = db.Model<domain::BasicPricing>().Where("basic_pricing.id = ?", id);
    // The merchant restriction is added before the query runs, so a tariff outside it ends like
    // one that does not exist.
    Tenant(AuthUser).ScopeOwn(q, "basic_pricing.merchant_id");
    auto found = q.First<domain::BasicPricing>();
    if (!found) return found.error();
    row = std::move(*found);
    return {};
  });
  if (!read) return std::nullopt;
  auto components = loadComponents({row->id});
  if (!components) return std::nullopt;
  // Indexing adds an empty list when the tariff has no components, so the reply is still built.
  return toResponse(*row, (*components)[row->id]);
}

Result<BasicPricingUsecase::Response> BasicPricingUsecase::Create(const Request& request,
                                                                  const std::string& created_by,
                                                                  const std::optional<std::string>& merchantid) {
  Components written;
  // `written` is filled while rows_.Create runs, so it may be read only after that call has
  // succeeded.
  auto row = rows_.Create(changesOf(request, written, false), created_by, merchantid);
  if (!row) return row.error();
  return toResponse(*row, written);
}

Result<BasicPricingUsecase::Response> BasicPricingUsecase::Update(const std::string& id, const Request& request,
                                                                  const std::string& updated_by) {
  Components written;
  // Passing true makes the request's components replace the stored ones; they are not merged.
  auto row = rows_.Update(id, changesOf(request, written, true), updated_by);
  if (!row) return row.error();
  return toResponse(*row, written);
}

Status BasicPricingUsecase::Delete(const std::string& id) { return rows_.Delete(id); }

Result<std::map<std::string, BasicPricingUsecase::Components>> BasicPricingUsecase::loadComponents(
    const std::vector<std::string>& ids) const {
  std::map<std::string, Components> by_tariff;
  if (ids.empty()) return by_tariff;
  std::vector<domain::BasicPricingComponent> rows;
  Status read = Helper->Read([&](sql::Pool& db) -> Status {
    auto found = db.Model<domain::BasicPricingComponent>()
                     .Where("basic_pricing_id IN ?", sql::List(ids))
                     .Find<domain::BasicPricingComponent>();
    if (!found) return found.error();
    rows = std::move(*found);
    return {};
  });
  if (!read) return read.error();
  for (auto& component : rows) {
    // The tariff id is optional in the row type, and a row without one belongs to no group.
    if (!component.basic_pricing_id) continue;
    // Rows keep their read order within a group: A1, B1, A2 gives A the list A1, A2 and B the list
    // B1.
    by_tariff[*component.basic_pricing_id].push_back(std::move(component));
  }
  return by_tariff;
}

BasicPricingUsecase::Response BasicPricingUsecase::toResponse(const domain::BasicPricing& row,
                                                             const Components& components) {
  Response response = dto::FromRow<Response>(row);
  response.Components.reserve(components.size());
  for (const auto& component : components) {
    response.Components.push_back(dto::FromRow<dto::BasicPricingComponentResponse>(component));
  }
  return response;
}

// The steps hold references to `request` and `written`, so both must outlive the returned Changes.
// Create and Update meet this by using it within a single call.
BasicPricingUsecase::TariffRows::Changes BasicPricingUsecase::changesOf(const Request& request, Components& written,
                                                                        bool replace) {
  TariffRows::Changes changes([&request](domain::BasicPricing& row) { fill(row, request); });
  // Checks the cost components against the row's merchant, so merchant_id must be set before this
  // step runs. A request without components gives an empty list.
  changes.before = [&request](sql::Tx& tx, domain::BasicPricing& row) -> Status {
    References components;
    if (request.Components) {
      for (const auto& item : *request.Components) {
        components.push_back({"cost_component", "cost component", item.CostComponentID});
      }
    }
    return CheckReferences(tx, components, row.merchant_id);
  };
  changes.after = [&request, &written, replace](sql::Tx& tx, domain::BasicPricing& row) -> Status {
    // The delete must come before the insert, or it would remove the new rows too.
    if (replace) {
      if (Status cleared = deleteComponents(tx, row.id); !cleared) return cleared;
    }
    static const std::vector<dto::BasicPricingComponentRequest> kNone;
    // A missing list is treated like an empty one, so an update that leaves out Components ends
    // with the tariff having none.
    return insertComponents(tx, row.id, request.Components ? *request.Components : kNone, written);
  };
  return changes;
}

std::unique_ptr<BasicPricingUsecaseInterface> NewBasicPricingUsecase(helpers::HelperPtr helper,
                                                                     domain::User auth_user) {
  return std::make_unique<BasicPricingUsecase>(std::move(helper), std::move(auth_user));
}

}  // namespace usecases
