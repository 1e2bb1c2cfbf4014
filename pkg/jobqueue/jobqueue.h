#pragma once
// The Redis records of background import jobs: one hash per job under
// "import_job:<id>" (24 hours from creation), read back as a Job. The store
// starts and runs nothing; the import engine owns the worker and calls it.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/context/context.h"
#include "pkg/jobqueue/time_text.h"
#include "pkg/json/json.h"
#include "pkg/redis/client.h"
#include "pkg/result/result.h"

namespace jobqueue {

using JobStatus = std::string;
inline constexpr std::string_view kStatusPending = "pending";
inline constexpr std::string_view kStatusProcessing = "processing";
inline constexpr std::string_view kStatusCompleted = "completed";
inline constexpr std::string_view kStatusStopped = "stopped";

// Lifetime of the job hash (from creation) and of the job log (from its last write).
inline constexpr std::chrono::seconds kJobExpiry{86400};
inline constexpr std::string_view kJobNotFound = "job not found";

// "import_job:<id>" and "import_job:<id>:logs".
std::string JobKey(std::string_view job_id);
std::string LogsKey(std::string_view job_id);

struct Job {
  std::string ID;
  JobStatus Status;
  int64_t Total = 0;
  int64_t Imported = 0;
  int64_t Skipped = 0;
  int64_t Progress = 0;
  std::vector<std::string> Errors;
  Time CreatedAt;
  std::optional<Time> FinishedAt;
  // Whom the job belongs to, as its creator named it; absent when the record
  // names no owner.
  std::optional<std::string> Owner;

  // {"id", "status", "total", "imported", "skipped", "progress", "errors"
  // (left out when empty), "created_at", "finished_at" (left out when absent),
  // "owner" (left out when absent)}.
  json::Value ToJSON() const;
};

class JobQueueInterface {
 public:
  virtual ~JobQueueInterface() = default;
  // A job of `total` data rows, "pending", with an "owner" field when it has
  // an owner and one "meta_<key>" field per metadata entry, living 24 hours.
  // Fails when the record or its lifetime cannot be written.
  virtual Status CreateJob(const context::Context& ctx, const std::string& job_id, int64_t total,
                           const std::optional<std::string>& owner,
                           const std::map<std::string, std::string>& metadata) = 0;
  // "processing" with the counts and their integer percentage of the total;
  // `errors` (the job's whole list so far) is written only when not empty.
  virtual Status UpdateProgress(const context::Context& ctx, const std::string& job_id, int64_t imported,
                                int64_t skipped, const std::vector<std::string>& errors) = 0;
  virtual Status CompleteJob(const context::Context& ctx, const std::string& job_id, int64_t imported,
                             int64_t skipped, const std::vector<std::string>& errors) = 0;
  // "stopped" with its time; the counts stay as last written.
  virtual Status StopJob(const context::Context& ctx, const std::string& job_id) = 0;
  virtual Result<Job> GetJob(const context::Context& ctx, const std::string& job_id) = 0;
};

class JobQueue : public JobQueueInterface {
 public:
  explicit JobQueue(std::shared_ptr<redis::Client> redis) : Redis(std::move(redis)) {}

  Status CreateJob(const context::Context& ctx, const std::string& job_id, int64_t total,
                   const std::optional<std::string>& owner,
                   const std::map<std::string, std::string>& metadata) override;
  Status UpdateProgress(const context::Context& ctx, const std::string& job_id, int64_t imported, int64_t skipped,
                        const std::vector<std::string>& errors) override;
  Status CompleteJob(const context::Context& ctx, const std::string& job_id, int64_t imported, int64_t skipped,
                     const std::vector<std::string>& errors) override;
  Status StopJob(const context::Context& ctx, const std::string& job_id) override;
  Result<Job> GetJob(const context::Context& ctx, const std::string& job_id) override;

  std::shared_ptr<redis::Client> Redis;
};

std::unique_ptr<JobQueueInterface> NewJobQueue(std::shared_ptr<redis::Client> redis);

// The digits of a text read as one decimal number, every other character
// passed over; empty text gives 0.
int64_t parseInt(std::string_view text);
// Texts joined with "||", and split back without empty pieces.
std::string joinErrors(const std::vector<std::string>& errors);
std::vector<std::string> splitErrors(std::string_view joined);

}  // namespace jobqueue
