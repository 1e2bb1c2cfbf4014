#include "pkg/importer/importer.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "pkg/importer/data_rows.h"
#include "pkg/importer/header_check.h"
#include "pkg/importer/job_log.h"
#include "pkg/importer/log_book.h"
#include "pkg/importer/row_processor.h"
#include "pkg/importer/running_jobs.h"
#include "pkg/wallclock/wallclock.h"

namespace importer {
namespace {

using namespace std::chrono_literals;

// How long a background job waits before it tries a failed final write again.
constexpr std::chrono::milliseconds kFinalWriteRetryPause = 1s;

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string NewJobID() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

JobStoreFailure LastAttempt(JobStoreFailure failure) {
  failure.last_attempt = true;
  return failure;
}

Result<std::shared_ptr<sql::Pool>> Database(const Stores& stores, const std::string& name) {
  auto pool = stores.GetDB ? stores.GetDB(name) : nullptr;
  if (pool == nullptr) return Err("database connection \"" + name + "\" is not available");
  return pool;
}

class Importer : public ImporterInterface, public std::enable_shared_from_this<Importer> {
 public:
  Importer(Stores stores, std::shared_ptr<ImportHandler> handler, JobScope scope)
      : Helper(std::move(stores)),
        Handler(std::move(handler)),
        Scope(std::move(scope)),
        JobQ(jobqueue::NewJobQueue(Helper.GetRedis ? Helper.GetRedis("master") : nullptr)) {}

  Result<ImportResult> Process(Upload file, const std::string& user_id, const std::string& filename) override {
    const std::string lower = Lower(filename);
    if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".csv") != 0) {
      return Err("file must be .csv format");
    }
    file.bytes = csv::WithoutByteOrderMark(file.bytes);
    if (Status headers = CheckHeader(file.bytes, Handler->GetTemplateHeaders()); !headers) return headers.error();
    auto data_rows = CountDataRows(file.bytes);
    if (!data_rows) return data_rows.error();
    const int64_t total_data_rows = *data_rows;
    if (total_data_rows == 0) {
      ImportResult empty;
      empty.Errors.emplace_back(kEmptyFile);
      return empty;
    }
    if (total_data_rows < kAsyncThreshold) return processSync(file.bytes, total_data_rows);
    return processAsync(std::move(file), user_id, total_data_rows);
  }

  Status StopJob(const std::string& job_id) override {
    auto running = running_jobs::Find(job_id);
    if (!running || !reaches(running->owner)) return Err(std::string(kJobNotRunning));
    // The stop goes ahead whatever the store says: the worker writes
    // "stopped" itself once it sees the cancellation.
    const context::Context fresh;
    note(fresh, {job_id, kJobStoreStopRequest, jobqueue::JobKey(job_id)}, JobQ->StopJob(fresh, job_id));
    running->cancel();
    return {};
  }

  std::string GetTemplate() const override {
    return csv::WriteCSV(Handler->GetTemplateHeaders(), Handler->GetTemplateRows());
  }

  void ServeTemplate(router::Context& writer) const override {
    const wallclock::Civil today = wallclock::At(std::time(nullptr));
    std::string body = GetTemplate();
    writer.SetHeader("Content-Disposition",
                     "attachment; filename=" + TemplateFileName(today.year, today.month, today.day));
    writer.SetHeader("Content-Length", std::to_string(body.size()));
    writer.Data(200, "text/csv", std::move(body));
  }

  Result<JobStatusReport> GetJobStatus(const std::string& job_id) override {
    auto job = JobQ->GetJob(context::Background(), job_id);
    if (!job) return job.error();
    if (!reaches(job->Owner)) return Err(std::string(jobqueue::kJobNotFound));
    JobStatusReport report{std::move(*job), std::nullopt};
    const std::string key = jobqueue::LogsKey(job_id);
    auto stored = readJobLogs(key);
    if (!stored) {
      note(context::Background(), {job_id, kJobStoreLogRead, key}, stored.error());
      return report;
    }
    if (!*stored) return report;
    std::vector<ImportLog> problems;
    for (ImportLog& entry : DecodeLogs(**stored)) {
      if (entry.Status == kLogError || entry.Status == kLogSkipped) problems.push_back(std::move(entry));
    }
    if (!problems.empty()) report.logs = std::move(problems);
    return report;
  }

 private:
  bool reaches(const std::optional<std::string>& job_owner) const { return Scope.reaches && Scope.reaches(job_owner); }

  Result<ImportResult> processSync(std::string_view bytes, int64_t total_data_rows) {
    auto database = Database(Helper, "master");
    if (!database) return database.error();
    LogBook logs(LogBook::Keep::kEntries);
    RowProcessor rows(*Handler, **database, logs);
    rows.Read(context::Background(), bytes);
    rows.Flush();
    ImportResult result;
    result.TotalRows = total_data_rows;
    result.Imported = rows.Imported();
    result.Skipped = rows.Skipped();
    result.Logs = std::move(logs.Entries());
    result.Errors = std::move(rows.Errors());
    return result;
  }

  Result<ImportResult> processAsync(Upload file, const std::string& user_id, int64_t total_data_rows) {
    auto database = Database(Helper, "master");
    if (!database) return database.error();
    const std::string job_id = NewJobID();
    auto [job_ctx, cancel] = context::WithCancel();
    running_jobs::Add(job_id, {cancel, Scope.owner});
    const std::vector<std::string> headers = Handler->GetTemplateHeaders();
    const std::map<std::string, std::string> metadata{{"user_id", user_id},
                                                      {"table", headers.empty() ? "" : headers.front()}};
    if (Status created = JobQ->CreateJob(job_ctx, job_id, total_data_rows, Scope.owner, metadata); !created) {
      cancel();
      running_jobs::Remove(job_id);
      return Err("failed to create job: " + created.message());
    }
    std::thread([self = shared_from_this(), ctx = job_ctx, file = std::move(file), job_id, db = *database]() mutable {
      self->processAsyncWorker(ctx, file.bytes, job_id, *db);
    }).detach();
    ImportResult result;
    result.JobID = job_id;
    result.TotalRows = total_data_rows;
    result.IsAsync = true;
    result.Message = "Import started. Poll /import/status/" + job_id + " for progress.";
    return result;
  }

  void processAsyncWorker(const context::Context& ctx, std::string_view bytes, const std::string& job_id,
                          sql::Pool& database) {
    struct Deregister {
      const std::string& id;
      ~Deregister() { running_jobs::Remove(id); }
    } deregister{job_id};

    const std::string job_key = jobqueue::JobKey(job_id);
    const std::string logs_key = jobqueue::LogsKey(job_id);
    // A progress or log write that fails is reported and the job goes on:
    // the next batch writes the counts and the entries not stored again.
    note(ctx, {job_id, kJobStoreProgress, job_key}, JobQ->UpdateProgress(ctx, job_id, 0, 0, {}));
    LogBook logs(LogBook::Keep::kJSON);
    JobLog stored(logs_key);
    RowProcessor rows(*Handler, database, logs, [&](const RowProcessor& done) {
      note(ctx, {job_id, kJobStoreProgress, job_key},
           JobQ->UpdateProgress(ctx, job_id, done.Imported(), done.Skipped(), done.Errors()));
      note(ctx, {job_id, kJobStoreLogSave, logs_key}, saveJobLogs(ctx, stored, logs));
    });
    rows.Read(ctx, bytes);
    rows.Flush();

    // The last writes of the job, with a context of their own. Nothing writes
    // after them, so a record they miss would read "processing" for a job
    // that is over: each that fails (a store restarting, a fail-over) is
    // tried once more after a pause. Both are safe to repeat: the status is
    // set field by field, and the log sends again only what it has not stored.
    const context::Context fresh;
    const bool stopped = ctx.Cancelled();
    const JobStoreFailure final_status{job_id, stopped ? kJobStoreStop : kJobStoreCompletion, job_key};
    auto write_status = [&] {
      return stopped ? JobQ->StopJob(fresh, job_id)
                     : JobQ->CompleteJob(fresh, job_id, rows.Imported(), rows.Skipped(), rows.Errors());
    };
    const JobStoreFailure final_log{job_id, kJobStoreLogSave, logs_key};
    const bool status_written = note(fresh, final_status, write_status());
    const bool log_written = note(fresh, final_log, saveJobLogs(fresh, stored, logs));
    if (status_written && log_written) return;
    std::this_thread::sleep_for(kFinalWriteRetryPause);
    if (!status_written) note(fresh, LastAttempt(final_status), write_status());
    if (!log_written) note(fresh, LastAttempt(final_log), saveJobLogs(fresh, stored, logs));
  }

  Status saveJobLogs(const context::Context& ctx, JobLog& stored, LogBook& logs) const {
    if (auto cancelled = ctx.Err()) return *cancelled;
    auto redis = Helper.GetRedis ? Helper.GetRedis("master") : nullptr;
    if (!redis) return Err("redis connection \"master\" is not available");
    return stored.Save(*redis, logs);
  }

  Result<std::optional<std::string>> readJobLogs(const std::string& key) const {
    auto redis = Helper.GetRedis ? Helper.GetRedis("slave") : nullptr;
    if (!redis) return Err("redis connection \"slave\" is not available");
    return redis->Get(key);
  }

  // Whether the call succeeded; a failure goes to the report hook with what
  // `failure` names. A job context's refusal after a stop is the stop taking
  // effect, not a failure.
  bool note(const context::Context& ctx, JobStoreFailure failure, const Status& outcome) const {
    if (outcome) return true;
    if (ctx.Cancelled()) return false;
    if (Helper.Report) {
      failure.error = outcome.message();
      Helper.Report(failure);
    }
    return false;
  }

  Stores Helper;
  std::shared_ptr<ImportHandler> Handler;
  JobScope Scope;
  std::unique_ptr<jobqueue::JobQueueInterface> JobQ;
};

}  // namespace

std::shared_ptr<ImporterInterface> NewImporter(Stores stores, std::shared_ptr<ImportHandler> handler,
                                               JobScope scope) {
  return std::make_shared<Importer>(std::move(stores), std::move(handler), std::move(scope));
}

std::string TemplateFileName(int year, int month, int day) {
  char date[16];
  std::snprintf(date, sizeof date, "%04d%02d%02d", year, month, day);
  return std::string(date) + "_template.csv";
}

}  // namespace importer
