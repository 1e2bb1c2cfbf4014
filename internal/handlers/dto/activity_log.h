#pragma once
// Request and reply records of the activity log.
#include <cstdint>
#include <optional>
#include <string>

#include "pkg/binding/field.h"

namespace dto {

// Query parameters of GET /activity-logs/; `id` is accepted and filters nothing.
struct ActivityLogFilterRequest {
  std::optional<std::string> ID;
  std::optional<std::string> TableName;
  std::optional<std::string> RecordID;
  std::optional<std::string> Action;
  std::optional<std::string> UserID;
  std::optional<std::string> MerchantID;
  std::optional<std::string> DateFrom;
  std::optional<std::string> DateTo;
  static constexpr auto kName = "ActivityLogFilterRequest";
  static auto Fields() {
    using R = ActivityLogFilterRequest;
    return binding::Fields(binding::Field("ID", "id", &R::ID), binding::Field("TableName", "table_name", &R::TableName),
                           binding::Field("RecordID", "record_id", &R::RecordID),
                           binding::Field("Action", "action", &R::Action),
                           binding::Field("UserID", "user_id", &R::UserID),
                           binding::Field("MerchantID", "merchant_id", &R::MerchantID),
                           binding::Field("DateFrom", "date_from", &R::DateFrom),
                           binding::Field("DateTo", "date_to", &R::DateTo));
  }
};

// One entry as the activity-log routes reply it. The stored documents travel
// as their jsonb text; `created_on` reads like 2024-05-01 10:20:30;
// `cascade_count` is the number of captured rows (its key is left out of the
// reply when it is 0).
struct ActivityLogResponse {
  std::string ID;
  std::string TableName;
  std::string RecordID;
  std::string Action;
  std::optional<std::string> OldData;
  std::optional<std::string> NewData;
  std::optional<std::string> CascadeData;
  std::string UserID;
  std::string UserName;
  std::optional<std::string> MerchantID;
  std::optional<std::string> CreatedOn;
  int64_t CascadeCount = 0;
  static constexpr auto kName = "ActivityLogResponse";
  static auto Fields() {
    using R = ActivityLogResponse;
    return binding::Fields(binding::Field("ID", "id", &R::ID), binding::Field("TableName", "table_name", &R::TableName),
                           binding::Field("RecordID", "record_id", &R::RecordID),
                           binding::Field("Action", "action", &R::Action),
                           binding::Field("OldData", "old_data", &R::OldData),
                           binding::Field("NewData", "new_data", &R::NewData),
                           binding::Field("CascadeData", "cascade_data", &R::CascadeData),
                           binding::Field("UserID", "user_id", &R::UserID),
                           binding::Field("UserName", "user_name", &R::UserName),
                           binding::Field("MerchantID", "merchant_id", &R::MerchantID),
                           binding::Field("CreatedOn", "created_on", &R::CreatedOn),
                           binding::Field("CascadeCount", "cascade_count", &R::CascadeCount));
  }
};

}  // namespace dto
