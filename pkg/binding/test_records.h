/*
 * Sample records that pair plain members with a static Fields() table, from which the decoders
 * find each member by key. Field runs at compile time, so a misspelt rule or one that does not
 * suit the member's type stops the build of the tests. Records nest by value, in lists and in an
 * optional list, which takes decoding through its recursive paths. A nested record has to be
 * defined above the record that holds it, since the holder needs its complete type.
 */
#pragma once
// Request records shaped like the service's, shared by the binding tests.
#include <optional>
#include <string>
#include <vector>

#include "pkg/binding/binding.h"

namespace binding_test {

struct AuthRequest {
  std::string Email;
  std::string Password;
  static constexpr auto kName = "AuthRequest";
  static auto Fields() {
    // The key "email" is matched against the input, exactly first and then ignoring ASCII case,
    // while "Email" is the name for validation messages. The rule text splits at the comma into
    // two rules.
    return binding::Fields(binding::Field("Email", "email", &AuthRequest::Email, "required,email"),
                           binding::Field("Password", "password", &AuthRequest::Password, "required,min=5"));
  }
};

struct CreateProvinceRequest {
  std::string Name;
  static constexpr auto kName = "CreateProvinceRequest";
  static auto Fields() { return binding::Fields(binding::Field("Name", "name", &CreateProvinceRequest::Name, "required,min=2")); }
};

struct MatchRequest {
  std::string ID;
  static constexpr auto kName = "MatchRequest";
  static auto Fields() { return binding::Fields(binding::Field("ID", "id", &MatchRequest::ID, "required,len=26")); }
};

struct ComponentRequest {
  std::string CostComponentID;
  std::string Value;
  static constexpr auto kName = "ComponentRequest";
  static auto Fields() {
    // Without a rule text the field gets an empty rule set, so Value carries no rules.
    return binding::Fields(binding::Field("CostComponentID", "cost_component_id", &ComponentRequest::CostComponentID, "required"),
                           binding::Field("Value", "value", &ComponentRequest::Value));
  }
};

struct PricingRequest {
  std::string LeadTime;
  // The initializer matters because decoding leaves a field untouched when its member is absent or
  // null.
  float MinimumWeight = 0;
  // Null or absent leaves the optional disengaged, while [] engages it with an empty list, so the
  // two inputs stay distinguishable after decoding.
  std::optional<std::vector<ComponentRequest>> Components;
  static constexpr auto kName = "PricingRequest";
  static auto Fields() {
    return binding::Fields(binding::Field("LeadTime", "lead_time", &PricingRequest::LeadTime, "required"),
                           binding::Field("MinimumWeight", "minimum_weight", &PricingRequest::MinimumWeight, "required"),
                           binding::Field("Components", "components", &PricingRequest::Components, "required"));
  }
};

struct SearchCriteria {
  std::string Value;
  static constexpr auto kName = "SearchCriteria";
  static auto Fields() { return binding::Fields(binding::Field("Value", "value", &SearchCriteria::Value)); }
};

struct OrderQuery {
  std::string Column;
  std::string Dir;
  static constexpr auto kName = "OrderQuery";
  static auto Fields() {
    return binding::Fields(binding::Field("Column", "column", &OrderQuery::Column), binding::Field("Dir", "dir", &OrderQuery::Dir));
  }
};

struct ColumnConfig {
  std::string Data;
  bool Searchable = false;
  bool Orderable = false;
  // A record member accepts no rules of its own, not even required; rules belong on the fields
  // inside it.
  SearchCriteria Search;
  static constexpr auto kName = "ColumnConfig";
  static auto Fields() {
    return binding::Fields(binding::Field("Data", "data", &ColumnConfig::Data),
                           binding::Field("Searchable", "searchable", &ColumnConfig::Searchable),
                           binding::Field("Orderable", "orderable", &ColumnConfig::Orderable),
                           binding::Field("Search", "search", &ColumnConfig::Search));
  }
};

// Fits JSON bodies only: the query decoder refuses records, lists and free JSON members at compile
// time.
struct DataTableRequest {
  int Draw = 0;
  int Start = 0;
  int Length = 0;
  SearchCriteria Search;
  std::vector<OrderQuery> Order;
  std::vector<ColumnConfig> Columns;
  // Takes a JSON object and nothing else but null; an array fails as a type mismatch. Decoding
  // converts from ordered_json, so the keys end up sorted rather than in body order.
  nlohmann::json AdditionalFilter;
  static constexpr auto kName = "DataTableRequest";
  static auto Fields() {
    return binding::Fields(binding::Field("Draw", "draw", &DataTableRequest::Draw, "required"),
                           binding::Field("Start", "start", &DataTableRequest::Start),
                           binding::Field("Length", "length", &DataTableRequest::Length),
                           binding::Field("Search", "search", &DataTableRequest::Search),
                           binding::Field("Order", "order", &DataTableRequest::Order),
                           binding::Field("Columns", "columns", &DataTableRequest::Columns),
                           binding::Field("AdditionalFilter", "additional_filter", &DataTableRequest::AdditionalFilter));
  }
};

// One member of every scalar kind, for query binding and number rules.
struct Scalars {
  // The member type selects the query parser: signed integers go through ParseInt, Small through
  // ParseUint, and Ratio and Weight through ParseFloat with 64 and 32 bits.
  std::string Text;
  int Count = 0;
  int64_t Big = 0;
  uint32_t Small = 0;
  double Ratio = 0;
  float Weight = 0;
  bool Flag = false;
  // An empty query text leaves Maybe disengaged but engages Note with an empty string, because
  // empty text is a value only for text members.
  std::optional<int> Maybe;
  std::optional<std::string> Note;
  static constexpr auto kName = "Scalars";
  static auto Fields() {
    return binding::Fields(binding::Field("Text", "text", &Scalars::Text), binding::Field("Count", "count", &Scalars::Count),
                           binding::Field("Big", "big", &Scalars::Big), binding::Field("Small", "small", &Scalars::Small),
                           binding::Field("Ratio", "ratio", &Scalars::Ratio), binding::Field("Weight", "weight", &Scalars::Weight),
                           binding::Field("Flag", "flag", &Scalars::Flag), binding::Field("Maybe", "maybe", &Scalars::Maybe),
                           binding::Field("Note", "note", &Scalars::Note));
  }
};

}  // namespace binding_test
