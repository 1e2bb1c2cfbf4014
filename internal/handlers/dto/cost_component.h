/*
 * Describes cost components as they are filtered, created, updated, moved and replied. Text
 * members of the create and update bodies carry rules, but their two integer members do not,
 * because 0 is a meaningful choice there and also the default. The reply holds the same integers
 * as optionals, so it can tell an absent value from 0.
 */
#pragma once
// Request and reply records of the cost component resource.
#include <cstdint>
#include <optional>
#include <string>

#include "pkg/binding/field.h"

namespace dto {

// Filters by component type but not by unit type or value. All members are optional, so an empty
// filter binds.
struct CostComponentFilterAllRequest {
  std::optional<std::string> ID;
  std::optional<std::string> Name;
  std::optional<std::string> Code;
  std::optional<std::string> ComponentType;
  std::optional<std::string> MerchantID;
  static constexpr auto kName = "CostComponentFilterAllRequest";
  static auto Fields() {
    return binding::Fields(
        binding::Field("ID", "id", &CostComponentFilterAllRequest::ID),
        binding::Field("Name", "name", &CostComponentFilterAllRequest::Name),
        binding::Field("Code", "code", &CostComponentFilterAllRequest::Code),
        binding::Field("ComponentType", "component_type", &CostComponentFilterAllRequest::ComponentType),
        binding::Field("MerchantID", "merchant_id", &CostComponentFilterAllRequest::MerchantID));
  }
};

// component_type: 0 input, 1 formula; unit_type: 0 number, 1 percent. Stored
// as given; an absent member is 0.
struct CreateCostComponentRequest {
  std::string Name;
  std::string Code;
  std::string Value;
  // Must stay without `required`: that rule refuses the zero value of a plain number, so it would
  // reject every input component. The same applies to UnitType with number.
  int32_t ComponentType = 0;
  int32_t UnitType = 0;
  static constexpr auto kName = "CreateCostComponentRequest";
  static auto Fields() {
    // The last two entries pass no rule string, so any integer that fits is accepted, including
    // one outside 0 and 1.
    return binding::Fields(
        binding::Field("Name", "name", &CreateCostComponentRequest::Name, "required,min=2"),
        binding::Field("Code", "code", &CreateCostComponentRequest::Code, "required"),
        binding::Field("Value", "value", &CreateCostComponentRequest::Value, "required"),
        binding::Field("ComponentType", "component_type", &CreateCostComponentRequest::ComponentType),
        binding::Field("UnitType", "unit_type", &CreateCostComponentRequest::UnitType));
  }
};

// Replaces the full set of editable values. An update that omits component_type binds it as 0,
// which cannot be told apart from an explicit 0, so a client has to resend a 1 to keep it.
struct UpdateCostComponentRequest {
  std::string Name;
  std::string Code;
  std::string Value;
  int32_t ComponentType = 0;
  int32_t UnitType = 0;
  static constexpr auto kName = "UpdateCostComponentRequest";
  static auto Fields() {
    return binding::Fields(
        binding::Field("Name", "name", &UpdateCostComponentRequest::Name, "required,min=2"),
        binding::Field("Code", "code", &UpdateCostComponentRequest::Code, "required"),
        binding::Field("Value", "value", &UpdateCostComponentRequest::Value, "required"),
        binding::Field("ComponentType", "component_type", &UpdateCostComponentRequest::ComponentType),
        binding::Field("UnitType", "unit_type", &UpdateCostComponentRequest::UnitType));
  }
};

// The body of a move: the component to move.
struct MatchCostComponentRequest {
  std::string ID;
  static constexpr auto kName = "MatchCostComponentRequest";
  static auto Fields() {
    // The length must match exactly: an ID of 25 or 27 characters is refused, unlike in the
    // tariff's match request, which checks presence alone.
    return binding::Fields(binding::Field("ID", "id", &MatchCostComponentRequest::ID, "required,len=26"));
  }
};

struct CreateCostComponentResponse {
  std::string ID;
  std::optional<std::string> Name;
  std::optional<std::string> Code;
  // Appears only in the reply; neither the create nor the update body has a member for it, so a
  // client cannot send it there.
  std::optional<int32_t> Inc;
  std::optional<std::string> Value;
  std::optional<int32_t> ComponentType;
  std::optional<int32_t> UnitType;
  std::optional<std::string> MerchantID;
  static constexpr auto kName = "CreateCostComponentResponse";
  static auto Fields() {
    return binding::Fields(
        binding::Field("ID", "id", &CreateCostComponentResponse::ID),
        binding::Field("Name", "name", &CreateCostComponentResponse::Name),
        binding::Field("Code", "code", &CreateCostComponentResponse::Code),
        binding::Field("Inc", "inc", &CreateCostComponentResponse::Inc),
        binding::Field("Value", "value", &CreateCostComponentResponse::Value),
        binding::Field("ComponentType", "component_type", &CreateCostComponentResponse::ComponentType),
        binding::Field("UnitType", "unit_type", &CreateCostComponentResponse::UnitType),
        binding::Field("MerchantID", "merchant_id", &CreateCostComponentResponse::MerchantID));
  }
};

}  // namespace dto
