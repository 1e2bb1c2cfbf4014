/*
 * Maps a stored log entry to the reply, column by column. The JSON columns pass through as their
 * stored text, and absent ones stay absent. Only the cascade data is also parsed, to count its
 * rows, and a text that fails to parse still leaves the rest of the reply intact.
 */
#include "internal/usecases/activity_log_response.h"

#include <optional>
#include <string>

#include "internal/usecases/cascade.h"
#include "pkg/sql/timestamp_text.h"

namespace usecases {
namespace {

std::optional<std::string> Text(const std::optional<sql::JsonText>& document) {
  if (!document) return std::nullopt;
  return document->text;
}

// "2024-05-01 10:20:30": the wall-clock value to the second.
std::string SecondsText(const sql::Timestamp& at) {
  // Ten characters of date, one space and eight of time; cutting there drops any fraction without
  // rounding.
  constexpr size_t kDateAndTime = 19;
  return sql::FormatTimestamp(at).substr(0, kDateAndTime);
}

int64_t CapturedRows(const std::optional<sql::JsonText>& cascade_data) {
  if (!cascade_data) return 0;
  // The false argument turns exceptions off: malformed text comes back as a discarded value, which
  // the next line counts as 0.
  const json::Value document = json::Value::parse(cascade_data->text, nullptr, false);
  if (document.is_discarded()) return 0;
  auto groups = CascadeGroupsFromJSON(document);
  if (!groups) return 0;
  int64_t rows = 0;
  for (const CascadeGroup& group : *groups) rows += static_cast<int64_t>(group.Records.size());
  return rows;
}

}  // namespace

dto::ActivityLogResponse toActivityLogResponse(const domain::ActivityLog& entry) {
  dto::ActivityLogResponse reply;
  reply.ID = entry.id;
  reply.TableName = entry.TargetTable;
  reply.RecordID = entry.record_id;
  reply.Action = entry.action;
  reply.OldData = Text(entry.old_data);
  reply.NewData = Text(entry.new_data);
  reply.CascadeData = Text(entry.cascade_data);
  reply.UserID = entry.user_id;
  reply.UserName = entry.user_name;
  reply.MerchantID = entry.merchant_id;
  if (entry.created_on) reply.CreatedOn = SecondsText(*entry.created_on);
  reply.CascadeCount = CapturedRows(entry.cascade_data);
  return reply;
}

}  // namespace usecases
