#pragma once
// The import engine: checks an uploaded CSV file, imports it within the
// request (fewer than 10000 data rows) or as a background job in the job
// store, serves the template, reports a job's status and stops a job.
//
//   auto engine = importer::NewImporter(stores, std::make_shared<ProvinceImportHandler>(user), scope);
//   Result<ImportResult> done = engine->Process(upload, user.id, "provinces.csv");
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/importer/handler.h"
#include "pkg/importer/import_log.h"
#include "pkg/importer/job_runner.h"
#include "pkg/importer/job_store_failure.h"
#include "pkg/importer/status_reply.h"
#include "pkg/jobqueue/jobqueue.h"
#include "pkg/redis/client.h"
#include "pkg/result/result.h"
#include "pkg/router/context.h"
#include "pkg/sql/pool.h"

namespace importer {

// From this many data rows on, a file is imported in the background.
inline constexpr int64_t kAsyncThreshold = 10000;

inline constexpr std::string_view kEmptyFile = "CSV file is empty or has only headers";
inline constexpr std::string_view kJobNotRunning = "job not found or already completed";

// The uploaded bytes. `holder` keeps them alive for a background job, which
// goes on after the request; the bytes are never copied.
struct Upload {
  std::shared_ptr<const void> holder;
  std::string_view bytes;
};

struct ImportResult {
  std::string JobID;  // a background job's id; empty otherwise
  int64_t TotalRows = 0;
  int64_t Imported = 0;
  int64_t Skipped = 0;
  std::vector<ImportLog> Logs;
  std::vector<std::string> Errors;
  bool IsAsync = false;
  std::string Message;
};

// The reason a status read gives a job that no process runs any more.
inline constexpr std::string_view kJobInterrupted =
    "import interrupted: the service running this job stopped before the job finished";

// How often a running job renews its heartbeat, and how long one lives: a
// "pending" or "processing" job whose heartbeat has lapsed is over.
inline constexpr std::chrono::seconds kHeartbeatEvery{3};
inline constexpr std::chrono::seconds kHeartbeatLifetime{15};
// How long a stop waits for the job's last word.
inline constexpr std::chrono::seconds kStopWait{10};

// Whose background jobs an engine starts and which ones it serves: every job
// it starts records `owner` (none: a job without owner), and its status and
// stop serve a job only when `reaches` accepts the job's recorded owner (an
// empty `reaches` accepts none). A job out of reach answers exactly as an
// unknown one.
struct JobScope {
  std::optional<std::string> owner;
  std::function<bool(const std::optional<std::string>& job_owner)> reaches;
};

// The connections the engine uses, by name ("master", "slave"), where it
// reports the job store failures that no caller hears of (may be empty), and
// where its background jobs run (none: a file that needs one is refused).
// The runner outlives every engine that uses it.
struct Stores {
  std::function<std::shared_ptr<sql::Pool>(const std::string&)> GetDB;
  std::function<std::shared_ptr<redis::Client>(const std::string&)> GetRedis;
  std::function<void(const JobStoreFailure&)> Report{};
  JobRunner* Jobs = nullptr;
  // Called on a background job's thread once its rows are written, before
  // its record tells how it ended, so that its caller's reads see the rows
  // (may be empty).
  std::function<Status()> KeepWrites{};
};

class ImporterInterface {
 public:
  virtual ~ImporterInterface() = default;
  // A file that needs a background job while the runner's limit of jobs
  // runs is refused with ErrorKind::kTooMany, and nothing is created.
  virtual Result<ImportResult> Process(Upload file, const std::string& user_id, const std::string& filename) = 0;
  // Stops a live job wherever it runs: in this process by cancelling it, in
  // another through a request in the job's record, which its worker reads at
  // every batch. Answers once the job has written its last rows and its
  // record reads "stopped" with their counts (at most kStopWait: a job still
  // stopping then is reported, and the stop answers as done).
  // kJobNotRunning for a job that is unknown, has ended (also one that
  // completed before the stop took hold), is out of the scope's reach, or
  // whose process has died (it then reads "stopped").
  virtual Status StopJob(const std::string& job_id) = 0;
  virtual std::string GetTemplate() const = 0;
  // 200 with the template as a dated CSV download.
  virtual void ServeTemplate(router::Context& writer) const = 0;
  // The job store's "job not found" for an unknown or expired job and for one
  // out of the scope's reach. A "pending" or "processing" job whose
  // heartbeat has lapsed is first marked "stopped", with kJobInterrupted
  // among its error texts.
  virtual Result<JobStatusReply> GetJobStatus(const std::string& job_id) = 0;
};

std::shared_ptr<ImporterInterface> NewImporter(Stores stores, std::shared_ptr<ImportHandler> handler,
                                               JobScope scope);

// The download name of a template made on the given local date: "20250131_template.csv".
std::string TemplateFileName(int year, int month, int day);

}  // namespace importer
