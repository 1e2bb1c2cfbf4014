#pragma once
// The Redis records of background import jobs: one hash per job under
// "import_job:<id>" (24 hours from creation), read back as a Job, the job's
// error texts under "import_job:<id>:errors" (joined with "||", 24 hours from
// the last write) and its heartbeat under "import_job:<id>:heartbeat" (a
// short lifetime that the running job renews). The store starts and runs
// nothing; the import engine owns the worker and calls it.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <span>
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

// "import_job:<id>", "import_job:<id>:logs", "import_job:<id>:errors" and
// "import_job:<id>:heartbeat".
std::string JobKey(std::string_view job_id);
std::string LogsKey(std::string_view job_id);
std::string ErrorsKey(std::string_view job_id);
std::string HeartbeatKey(std::string_view job_id);

struct Job {
  std::string ID;
  JobStatus Status;
  int64_t Total = 0;
  int64_t Imported = 0;
  int64_t Skipped = 0;
  int64_t Progress = 0;
  // The "errors" field of a record written before the texts had a key of
  // their own; a job's texts are read from ErrorsKey otherwise.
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
  // "processing" with the counts and their integer percentage of the total,
  // as one step, unless a stop was asked for (the record holds
  // "stop_requested_at", which any instance may have written) or the record
  // reads "stopped": then nothing is written, and the answer is true.
  virtual Result<bool> UpdateProgress(const context::Context& ctx, const std::string& job_id, int64_t imported,
                                      int64_t skipped) = 0;
  virtual Status CompleteJob(const context::Context& ctx, const std::string& job_id, int64_t imported,
                             int64_t skipped) = 0;
  // Records a stop request ("stop_requested_at" with its time, the first
  // request's kept) in a job that reads "pending" or "processing", as one
  // step; status and counts stay for the worker, which sees the request at
  // its next progress write and ends the job with FinishStopped. True when
  // the job was live.
  virtual Result<bool> RequestStop(const context::Context& ctx, const std::string& job_id) = 0;
  // "stopped" with its time, the counts and their percentage (the job's own
  // last word once it has written its last rows).
  virtual Status FinishStopped(const context::Context& ctx, const std::string& job_id, int64_t imported,
                               int64_t skipped) = 0;
  // Appends the texts to the job's error texts and renews their lifetime, as
  // one step: either all of them are stored or none.
  virtual Status AppendErrors(const context::Context& ctx, const std::string& job_id,
                              std::span<const std::string> errors) = 0;
  // Writes the job's heartbeat with the given lifetime.
  virtual Status Beat(const context::Context& ctx, const std::string& job_id, std::chrono::seconds lifetime) = 0;
  // When the job reads "pending" or "processing" and its heartbeat has
  // lapsed (no process runs it any more): "stopped" with its time and
  // `reason` appended to its error texts, as one step. True when this call
  // marked it; false when the job is running or over.
  virtual Result<bool> MarkInterrupted(const context::Context& ctx, const std::string& job_id,
                                       std::string_view reason) = 0;
  virtual Result<Job> GetJob(const context::Context& ctx, const std::string& job_id) = 0;
};

class JobQueue : public JobQueueInterface {
 public:
  explicit JobQueue(std::shared_ptr<redis::Client> redis) : Redis(std::move(redis)) {}

  Status CreateJob(const context::Context& ctx, const std::string& job_id, int64_t total,
                   const std::optional<std::string>& owner,
                   const std::map<std::string, std::string>& metadata) override;
  Result<bool> UpdateProgress(const context::Context& ctx, const std::string& job_id, int64_t imported,
                              int64_t skipped) override;
  Status CompleteJob(const context::Context& ctx, const std::string& job_id, int64_t imported,
                     int64_t skipped) override;
  Result<bool> RequestStop(const context::Context& ctx, const std::string& job_id) override;
  Status FinishStopped(const context::Context& ctx, const std::string& job_id, int64_t imported,
                       int64_t skipped) override;
  Status AppendErrors(const context::Context& ctx, const std::string& job_id,
                      std::span<const std::string> errors) override;
  Status Beat(const context::Context& ctx, const std::string& job_id, std::chrono::seconds lifetime) override;
  Result<bool> MarkInterrupted(const context::Context& ctx, const std::string& job_id,
                               std::string_view reason) override;
  Result<Job> GetJob(const context::Context& ctx, const std::string& job_id) override;

  std::shared_ptr<redis::Client> Redis;
};

std::unique_ptr<JobQueueInterface> NewJobQueue(std::shared_ptr<redis::Client> redis);

// The digits of a text read as one decimal number, every other character
// passed over; empty text gives 0.
int64_t parseInt(std::string_view text);
// Texts joined with "||", and split back without empty pieces.
inline constexpr std::string_view kErrorSeparator = "||";
std::string joinErrors(std::span<const std::string> errors);
std::vector<std::string> splitErrors(std::string_view joined);

}  // namespace jobqueue
