#include "pkg/importer/importer.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <span>
#include <thread>

#include "pkg/importer/data_rows.h"
#include "pkg/importer/header_check.h"
#include "pkg/importer/job_log.h"
#include "pkg/importer/log_book.h"
#include "pkg/importer/heartbeat.h"
#include "pkg/importer/import_stats.h"
#include "pkg/importer/row_processor.h"
#include "pkg/wallclock/wallclock.h"

namespace importer {
namespace {

using namespace std::chrono_literals;

// How long a background job waits before it tries a failed final write again.
constexpr std::chrono::milliseconds kFinalWriteRetryPause = 1s;
// How often a stop reads the job's record while it waits for the job's end.
constexpr std::chrono::milliseconds kStopPoll = 50ms;

std::string Lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values,
  // which it does not accept.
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

bool Live(std::string_view status) {
  return status == jobqueue::kStatusPending || status == jobqueue::kStatusProcessing;
}

Result<std::shared_ptr<sql::Pool>> Database(const Stores& stores, const std::string& name) {
  // An unset GetDB counts as a missing connection, so a successful Result holds a pool that can be
  // dereferenced.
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
    const context::Context fresh;
    auto running = Helper.Jobs ? Helper.Jobs->Find(job_id) : std::nullopt;
    if (!running) return stopElsewhere(fresh, job_id);
    if (!reaches(running->owner)) return Err(std::string(kJobNotRunning));
    // A record that has ended answers as an ended job, read before the
    // cancellation so that it is not this stop's own end. The stop goes
    // ahead whatever the store says; the request is recorded after the
    // cancellation, as for a stop through another instance.
    const std::string job_key = jobqueue::JobKey(job_id);
    auto job = JobQ->GetJob(fresh, job_id);
    if (job && !Live(job->Status)) return Err(std::string(kJobNotRunning));
    note(fresh, {job_id, kJobStoreStopRequest, job_key}, job ? Status{} : Status(job.error()));
    running->cancel();
    auto requested = JobQ->RequestStop(fresh, job_id);
    note(fresh, {job_id, kJobStoreStopRequest, job_key}, requested ? Status{} : Status(requested.error()));
    return awaitEnd(fresh, job_id, true);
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

  Result<JobStatusReply> GetJobStatus(const std::string& job_id) override {
    const context::Context fresh;
    auto job = JobQ->GetJob(fresh, job_id);
    if (!job) return job.error();
    if (!reaches(job->Owner)) return Err(std::string(jobqueue::kJobNotFound));
    if (Live(job->Status)) {
      // A failed check is reported, and the record answers as it stands.
      auto marked = JobQ->MarkInterrupted(fresh, job_id, kJobInterrupted);
      note(fresh, {job_id, kJobStoreInterruption, jobqueue::JobKey(job_id)}, marked ? Status{} : marked.error());
      if (marked && *marked) {
        job = JobQ->GetJob(fresh, job_id);
        if (!job) return job.error();
      }
    }
    return JobStatusReply(std::move(*job), redis("master"), redis("slave"), Helper.Report);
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
    RowCounter().Update(rows.Imported(), rows.Skipped());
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
    if (Helper.Jobs == nullptr) return Err("background imports are not available");
    const std::string job_id = NewJobID();
    auto [job_ctx, cancel] = context::WithCancel();
    const std::vector<std::string> headers = Handler->GetTemplateHeaders();
    const std::map<std::string, std::string> metadata{{"user_id", user_id},
                                                      {"table", headers.empty() ? "" : headers.front()}};
    // The heartbeat comes first: a record never reads "pending" without one.
    auto create = [&]() -> Status {
      Status created = JobQ->Beat(job_ctx, job_id, kHeartbeatLifetime);
      if (created) created = JobQ->CreateJob(job_ctx, job_id, total_data_rows, Scope.owner, metadata);
      if (!created) return Err("failed to create job: " + created.message());
      return {};
    };
    Status started = Helper.Jobs->Start(
        job_id, {cancel, Scope.owner}, create,
        [self = shared_from_this(), ctx = job_ctx, cancel, file = std::move(file), job_id, db = *database]() {
          self->processAsyncWorker(ctx, cancel, file.bytes, job_id, *db);
        });
    if (!started) {
      cancel();
      return started.error();
    }
    ImportResult result;
    result.JobID = job_id;
    result.TotalRows = total_data_rows;
    result.IsAsync = true;
    result.Message = "Import started. Poll /import/status/" + job_id + " for progress.";
    return result;
  }

  // The stop of a job that this process does not run: the request goes
  // into the record, and the instance that runs the job stops it at its
  // next progress write. A job whose instance has died (its heartbeat
  // lapsed) reads "stopped" from now on and answers as an ended one.
  Status stopElsewhere(const context::Context& ctx, const std::string& job_id) {
    auto job = JobQ->GetJob(ctx, job_id);
    if (!job) {
      if (job.message() == jobqueue::kJobNotFound) return Err(std::string(kJobNotRunning));
      return job.error();
    }
    if (!reaches(job->Owner) || !Live(job->Status)) return Err(std::string(kJobNotRunning));
    auto interrupted = JobQ->MarkInterrupted(ctx, job_id, kJobInterrupted);
    if (!interrupted) return interrupted.error();
    if (*interrupted) return Err(std::string(kJobNotRunning));
    auto requested = JobQ->RequestStop(ctx, job_id);
    if (!requested) return requested.error();
    if (!*requested) return Err(std::string(kJobNotRunning));
    return awaitEnd(ctx, job_id, false);
  }

  // Waits for the last word of a job whose stop was asked for, so that a
  // status read after the answer is final: done once the record reads
  // "stopped" with its final counts, kJobNotRunning when the job completed
  // (or its record went) first. A job of this process that has left the
  // runner has written its last word or reported why not; a job of another
  // process whose heartbeat lapses meanwhile is marked "stopped". After
  // kStopWait the job is still stopping: that is reported, and the request,
  // which stands, answers as done.
  Status awaitEnd(const context::Context& ctx, const std::string& job_id, bool runs_here) {
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    std::string failed_read;
    for (;;) {
      const bool left = runs_here && !Helper.Jobs->Find(job_id);
      if (!runs_here) {
        auto marked = JobQ->MarkInterrupted(ctx, job_id, kJobInterrupted);
        if (!marked) failed_read = marked.message();
      }
      auto job = JobQ->GetJob(ctx, job_id);
      if (job && job->Status == jobqueue::kStatusStopped) return {};
      if (job && !Live(job->Status)) return Err(std::string(kJobNotRunning));
      if (!job && job.message() == jobqueue::kJobNotFound) return Err(std::string(kJobNotRunning));
      if (!job) failed_read = job.message();
      if (left) return {};
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(kStopPoll);
    }
    std::string why = "the job had not ended " + std::to_string(kStopWait.count()) + " s after its stop request";
    if (!failed_read.empty()) why += "; the last failed read: " + failed_read;
    note(ctx, {job_id, kJobStoreStopWait, jobqueue::JobKey(job_id)}, Err(why));
    return {};
  }

  // A write of the job's record, errors or log: what a failure reports, and
  // the write itself.
  struct JobWrite {
    JobStoreFailure failure;
    std::function<Status()> write;
  };

  // A background job at work, counted among the running ones while it lives.
  struct RunningJobCount {
    RunningJobCount() { Stats().running_jobs.fetch_add(1, std::memory_order_relaxed); }
    ~RunningJobCount() { Stats().running_jobs.fetch_sub(1, std::memory_order_relaxed); }
  };

  // Counts a job's end by its outcome: failed when its final status is not
  // in the job store.
  static void countEnd(bool stopped, bool status_written) {
    auto& ended = !status_written ? Stats().jobs_failed : stopped ? Stats().jobs_stopped : Stats().jobs_completed;
    ended.fetch_add(1, std::memory_order_relaxed);
  }

  // A stop request in the record, from any instance, is seen at each
  // progress write (one per batch), a stop in this process also through the
  // cancellation between records; either way the job writes its waiting
  // batch and ends with FinishStopped, which the stop's caller waits for.
  void processAsyncWorker(const context::Context& ctx, const context::CancelFunc& cancel, std::string_view bytes,
                          const std::string& job_id, sql::Pool& database) {
    const RunningJobCount running;
    const std::string job_key = jobqueue::JobKey(job_id);
    const std::string errors_key = jobqueue::ErrorsKey(job_id);
    const std::string logs_key = jobqueue::LogsKey(job_id);
    // Beats go on with a context of their own until the last write is done,
    // also after a stop: the job is still writing its last rows.
    const context::Context fresh;
    const std::string heartbeat_key = jobqueue::HeartbeatKey(job_id);
    const Heartbeat heartbeat(
        kHeartbeatEvery, [&] { return JobQ->Beat(fresh, job_id, kHeartbeatLifetime); },
        [&](const Status& failed) { note(fresh, {job_id, kJobStoreHeartbeat, heartbeat_key}, failed); });

    // A progress, errors or log write that fails is reported and the job goes
    // on: the next batch writes the counts, and the texts and entries not
    // stored, again.
    auto progress = [&](int64_t imported, int64_t skipped) {
      auto stop_requested = JobQ->UpdateProgress(ctx, job_id, imported, skipped);
      note(ctx, {job_id, kJobStoreProgress, job_key}, stop_requested ? Status{} : Status(stop_requested.error()));
      if (stop_requested && *stop_requested) cancel();
    };
    progress(0, 0);
    LogBook logs(LogBook::Keep::kJSON);
    JobLog stored(logs_key);
    size_t errors_stored = 0;
    auto save_errors = [&](const context::Context& on, const std::vector<std::string>& errors) {
      Status saved = JobQ->AppendErrors(on, job_id, std::span(errors).subspan(errors_stored));
      if (saved) errors_stored = errors.size();
      return saved;
    };
    RowCounter counted;
    RowProcessor rows(*Handler, database, logs, [&](const RowProcessor& done) {
      counted.Update(done.Imported(), done.Skipped());
      progress(done.Imported(), done.Skipped());
      note(ctx, {job_id, kJobStoreErrorsSave, errors_key}, save_errors(ctx, done.Errors()));
      note(ctx, {job_id, kJobStoreLogSave, logs_key}, saveJobLogs(ctx, stored, logs));
    });
    rows.Read(ctx, bytes);
    rows.Flush();
    counted.Update(rows.Imported(), rows.Skipped());
    if (Helper.KeepWrites) note(fresh, {job_id, kJobWritePosition, ""}, Helper.KeepWrites());

    // The last writes of the job, with a context of their own: the texts and
    // entries not stored yet, then the status with the counts of every row
    // written (the waiting batch of a stopped job included). Nothing writes
    // after them, so a record they miss would not tell how the job ended:
    // each that fails (a store restarting, a fail-over) is tried once more
    // after a pause. All are safe to repeat: the status is set field by
    // field, and the texts and the log send again only what they have not
    // stored.
    const bool stopped = ctx.Cancelled();
    JobWrite last[] = {
        {{job_id, kJobStoreErrorsSave, errors_key}, [&] { return save_errors(fresh, rows.Errors()); }},
        {{job_id, kJobStoreLogSave, logs_key}, [&] { return saveJobLogs(fresh, stored, logs); }},
        {{job_id, stopped ? kJobStoreStop : kJobStoreCompletion, job_key},
         [&] {
           return stopped ? JobQ->FinishStopped(fresh, job_id, rows.Imported(), rows.Skipped())
                          : JobQ->CompleteJob(fresh, job_id, rows.Imported(), rows.Skipped());
         }},
    };
    bool all_written = true;
    bool written[std::size(last)];
    for (size_t i = 0; i < std::size(last); ++i) {
      written[i] = note(fresh, last[i].failure, last[i].write());
      all_written = all_written && written[i];
    }
    if (all_written) return countEnd(stopped, true);
    std::this_thread::sleep_for(kFinalWriteRetryPause);
    for (size_t i = 0; i < std::size(last); ++i) {
      if (!written[i]) written[i] = note(fresh, LastAttempt(last[i].failure), last[i].write());
    }
    countEnd(stopped, written[std::size(last) - 1]);
  }

  Status saveJobLogs(const context::Context& ctx, JobLog& stored, LogBook& logs) const {
    if (auto cancelled = ctx.Err()) return *cancelled;
    auto master = redis("master");
    if (!master) return Err("redis connection \"master\" is not available");
    return stored.Save(*master, logs);
  }

  std::shared_ptr<redis::Client> redis(const std::string& name) const {
    return Helper.GetRedis ? Helper.GetRedis(name) : nullptr;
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
