#pragma once
// Request and reply records of the import endpoints, shared by the five area
// resources (each names its reply record).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pkg/binding/field.h"
#include "pkg/importer/importer.h"
#include "pkg/json/json.h"

namespace dto {

struct ImportLog {
  int64_t Row = 0;
  std::string Status;
  std::string Data;
  std::string Message;
};

// {"job_id" (left out when empty), "total_rows", "imported", "skipped", "logs"
// (null when none), "errors" (null when none), "is_async", "message" (left
// out when empty)}.
struct ImportResponse {
  std::string JobID;
  int64_t TotalRows = 0;
  int64_t Imported = 0;
  int64_t Skipped = 0;
  std::optional<std::vector<ImportLog>> Logs;
  std::optional<std::vector<std::string>> Errors;
  bool IsAsync = false;
  std::string Message;

  json::Value ToJSON() const;
};

// The engine's result as the reply: its entries copied one by one (none
// gives null), its errors as they are.
template <class Reply>
Reply ImportReplyOf(importer::ImportResult result) {
  Reply reply;
  reply.JobID = std::move(result.JobID);
  reply.TotalRows = result.TotalRows;
  reply.Imported = result.Imported;
  reply.Skipped = result.Skipped;
  if (!result.Logs.empty()) {
    reply.Logs.emplace();
    reply.Logs->reserve(result.Logs.size());
    for (importer::ImportLog& entry : result.Logs) {
      reply.Logs->push_back({entry.Row, std::move(entry.Status), std::move(entry.Data), std::move(entry.Message)});
    }
  }
  if (!result.Errors.empty()) reply.Errors = std::move(result.Errors);
  reply.IsAsync = result.IsAsync;
  reply.Message = std::move(result.Message);
  return reply;
}

struct ImportProvinceResponse : ImportResponse {};
struct ImportCityResponse : ImportResponse {};
struct ImportDistrictResponse : ImportResponse {};
struct ImportSubdistrictResponse : ImportResponse {};
struct ImportPostalCodeResponse : ImportResponse {};

struct StopImportRequest {
  std::string JobID;
  static constexpr auto kName = "StopImportRequest";
  static auto Fields() { return binding::Fields(binding::Field("JobID", "job_id", &StopImportRequest::JobID, "required")); }
};

}  // namespace dto
