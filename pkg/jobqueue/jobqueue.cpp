/*
 * Keeps an import job in Redis as a hash, with its error texts and its heartbeat under keys of
 * their own. A job is created as pending, becomes processing with UpdateProgress and ends through
 * CompleteJob, FinishStopped or MarkInterrupted. Changes that depend on the record's present state
 * run as Lua scripts, which Redis executes without letting another client's command in between.
 * GetJob reads the hash back; the texts that AppendErrors stores are not part of its result.
 */
#include "pkg/jobqueue/jobqueue.h"

#include <utility>

#include "pkg/jobqueue/error_texts.h"

namespace jobqueue {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// KEYS: the texts; ARGV: what to append, the lifetime in seconds.
constexpr std::string_view kAppendWithLifetime = R"(
redis.call('APPEND', KEYS[1], ARGV[1])
redis.call('EXPIRE', KEYS[1], ARGV[2])
return 1)";

// KEYS: the record, the heartbeat, the error texts; ARGV: the finish time,
// what to append to the texts, their lifetime in seconds.
constexpr std::string_view kMarkInterrupted = R"(
local status = redis.call('HGET', KEYS[1], 'status')
if (status ~= 'pending' and status ~= 'processing') or redis.call('EXISTS', KEYS[2]) == 1 then return 0 end
redis.call('HSET', KEYS[1], 'status', 'stopped', 'finished_at', ARGV[1])
redis.call('APPEND', KEYS[3], ARGV[2])
redis.call('EXPIRE', KEYS[3], ARGV[3])
return 1)";

// KEYS: the record; ARGV: imported, skipped. 1 (and nothing written) when
// a stop was asked for or the record reads "stopped"; 0 after writing the
// counts.
constexpr std::string_view kProgressUnlessStopping = R"(
if redis.call('HEXISTS', KEYS[1], 'stop_requested_at') == 1 or redis.call('HGET', KEYS[1], 'status') == 'stopped' then
  return 1
end
local total = tonumber(redis.call('HGET', KEYS[1], 'total') or '0') or 0
local done = tonumber(ARGV[1]) + tonumber(ARGV[2])
local progress = 0
if total > 0 then progress = math.floor(done * 100 / total) end
redis.call('HSET', KEYS[1], 'status', 'processing', 'imported', ARGV[1], 'skipped', ARGV[2], 'progress', progress)
return 0)";

// KEYS: the record; ARGV: the request time. 1 when the job is live and now
// holds a stop request.
constexpr std::string_view kRequestStopOfLive = R"(
local status = redis.call('HGET', KEYS[1], 'status')
if status ~= 'pending' and status ~= 'processing' then return 0 end
redis.call('HSETNX', KEYS[1], 'stop_requested_at', ARGV[1])
return 1)";

// Fails with the context's error once the context is cancelled, and when no
// connection is configured.
Status Usable(const context::Context& ctx, const std::shared_ptr<redis::Client>& redis) {
  // The Redis calls in this file are given no context, so a cancellation that comes after this
  // test does not interrupt them.
  if (auto cancelled = ctx.Err()) return *cancelled;
  if (!redis) return Err("redis: no connection");
  return {};
}

void AddCounts(Fields& fields, int64_t imported, int64_t skipped, int64_t progress) {
  fields.emplace_back("imported", std::to_string(imported));
  fields.emplace_back("skipped", std::to_string(skipped));
  fields.emplace_back("progress", std::to_string(progress));
}

// The integer percentage of the record's total that the counts make; 0
// without a total.
Result<int64_t> Progress(redis::Client& redis, const std::string& key, int64_t imported, int64_t skipped) {
  auto hash = redis.HGetAll(key);
  if (!hash) return hash.error();
  const auto total_field = hash->find("total");
  const int64_t total = total_field == hash->end() ? 0 : parseInt(total_field->second);
  // Whole-number division rounds down: 1 imported and 1 skipped of 3 give 200 / 3 = 66. The test
  // for a total above zero also keeps the division from failing.
  return total > 0 ? (imported + skipped) * 100 / total : 0;
}

}  // namespace

// The other three keys build on this one: job 42 has import_job:42, import_job:42:logs,
// import_job:42:errors and import_job:42:heartbeat.
std::string JobKey(std::string_view job_id) { return "import_job:" + std::string(job_id); }
std::string LogsKey(std::string_view job_id) { return JobKey(job_id) + ":logs"; }
std::string ErrorsKey(std::string_view job_id) { return JobKey(job_id) + ":errors"; }
std::string HeartbeatKey(std::string_view job_id) { return JobKey(job_id) + ":heartbeat"; }

json::Value Job::ToJSON() const {
  json::Value out = json::Value::object();
  out["id"] = ID;
  out["status"] = Status;
  out["total"] = Total;
  out["imported"] = Imported;
  out["skipped"] = Skipped;
  // JobStatusReply::Write looks for this member by name to place the errors after it, so the name
  // and the order have to change in both places.
  out["progress"] = Progress;
  // Members without a value are left out rather than written as null; the same goes for the finish
  // time and the owner.
  if (!Errors.empty()) out["errors"] = Errors;
  out["created_at"] = FormatTime(CreatedAt);
  if (FinishedAt) out["finished_at"] = FormatTime(*FinishedAt);
  if (Owner) out["owner"] = *Owner;
  return out;
}

Status JobQueue::CreateJob(const context::Context& ctx, const std::string& job_id, int64_t total,
                           const std::optional<std::string>& owner,
                           const std::map<std::string, std::string>& metadata) {
  if (Status usable = Usable(ctx, Redis); !usable) return usable;
  Fields fields{{"id", job_id},     {"status", std::string(kStatusPending)},
                {"total", std::to_string(total)}, {"imported", "0"},
                {"skipped", "0"},   {"progress", "0"},
                {"created_at", FormatTime(Now())}};
  if (owner) fields.emplace_back("owner", *owner);
  // The prefix keeps metadata apart from the record's own fields: a key "status" is stored as
  // meta_status and cannot replace the job's status.
  for (const auto& [key, value] : metadata) fields.emplace_back("meta_" + key, value);
  const std::string key = JobKey(job_id);
  if (Status written = Redis->HSet(key, fields); !written) return written;
  // Without its lifetime the record would stay for good.
  auto expiring = Redis->Expire(key, kJobExpiry);
  if (!expiring) return Err("set the lifetime of " + key + ": " + expiring.message());
  // EXPIRE answers that it set nothing when the key does not exist.
  if (!*expiring) return Err(key + " was gone before its lifetime was set");
  return {};
}

// Gives true when the job is to stop, in which case the counts passed in are not stored.
Result<bool> JobQueue::UpdateProgress(const context::Context& ctx, const std::string& job_id, int64_t imported,
                                      int64_t skipped) {
  if (Status usable = Usable(ctx, Redis); !usable) return usable.error();
  const std::string imported_text = std::to_string(imported);
  const std::string skipped_text = std::to_string(skipped);
  // Test and write share one script; as two commands, a status of "stopped" set between them would
  // be overwritten with "processing". With a total of 200, 30 imported and 20 skipped give a
  // progress of 25.
  auto stopping = Redis->EvalInteger(kProgressUnlessStopping, {JobKey(job_id)}, {imported_text, skipped_text});
  if (!stopping) return stopping.error();
  return *stopping == 1;
}

Status JobQueue::CompleteJob(const context::Context& ctx, const std::string& job_id, int64_t imported,
                             int64_t skipped) {
  if (Status usable = Usable(ctx, Redis); !usable) return usable;
  Fields fields{{"status", std::string(kStatusCompleted)}};
  // Progress is set to 100 outright instead of being worked out, so a job with a total of 0 ends
  // at 100 too.
  AddCounts(fields, imported, skipped, 100);
  fields.emplace_back("finished_at", FormatTime(Now()));
  // HSET leaves the fields not named here, and the key's remaining lifetime, as they were.
  return Redis->HSet(JobKey(job_id), fields);
}

Result<bool> JobQueue::RequestStop(const context::Context& ctx, const std::string& job_id) {
  if (Status usable = Usable(ctx, Redis); !usable) return usable.error();
  // HSETNX keeps the time of the first request, while a repeated one on a live job still gives
  // true. A missing job gives false like a finished one, since its status is neither pending nor
  // processing.
  auto requested = Redis->EvalInteger(kRequestStopOfLive, {JobKey(job_id)}, {FormatTime(Now())});
  if (!requested) return requested.error();
  return *requested == 1;
}

Status JobQueue::FinishStopped(const context::Context& ctx, const std::string& job_id, int64_t imported,
                               int64_t skipped) {
  if (Status usable = Usable(ctx, Redis); !usable) return usable;
  const std::string key = JobKey(job_id);
  // Needs the total from the record and so comes before the write; when this read fails, the
  // record stays as it was.
  auto progress = Progress(*Redis, key, imported, skipped);
  if (!progress) return progress.error();
  Fields fields{{"status", std::string(kStatusStopped)}};
  AddCounts(fields, imported, skipped, *progress);
  fields.emplace_back("finished_at", FormatTime(Now()));
  return Redis->HSet(key, fields);
}

Status JobQueue::AppendErrors(const context::Context& ctx, const std::string& job_id,
                              std::span<const std::string> errors) {
  // Comes before the test of context and connection, so an empty list succeeds even without a
  // connection.
  if (errors.empty()) return {};
  if (Status usable = Usable(ctx, Redis); !usable) return usable;
  // Led by the separator, so that the texts need not know whether any came
  // before them (the reading drops empty pieces).
  const std::string appended = std::string(kErrorSeparator) + joinErrors(errors);
  const std::string lifetime = std::to_string(kJobExpiry.count());
  // One script for both steps, so that a connection lost between them cannot leave texts without a
  // lifetime. Each append starts the lifetime afresh. The texts a and b are added as ||a||b.
  auto done = Redis->EvalInteger(kAppendWithLifetime, {ErrorsKey(job_id)}, {appended, lifetime});
  if (!done) return done.error();
  return {};
}

Status JobQueue::Beat(const context::Context& ctx, const std::string& job_id, std::chrono::seconds lifetime) {
  if (Status usable = Usable(ctx, Redis); !usable) return usable;
  // MarkInterrupted tests whether this key exists and not what it holds. It has to be renewed
  // before its lifetime runs out, or a job still running can be marked as stopped.
  return Redis->SetEx(HeartbeatKey(job_id), "1", lifetime);
}

Result<bool> JobQueue::MarkInterrupted(const context::Context& ctx, const std::string& job_id,
                                       std::string_view reason) {
  if (Status usable = Usable(ctx, Redis); !usable) return usable.error();
  const std::string finished_at = FormatTime(Now());
  const std::string appended = std::string(kErrorSeparator) + std::string(reason);
  const std::string lifetime = std::to_string(kJobExpiry.count());
  // The script changes nothing and returns 0 when the job is not live or its heartbeat exists. A
  // pending job that has never sent a heartbeat counts as interrupted too. Status, finish time and
  // reason are written together, so a heartbeat cannot arrive between the test and the change.
  auto marked = Redis->EvalInteger(kMarkInterrupted, {JobKey(job_id), HeartbeatKey(job_id), ErrorsKey(job_id)},
                                   {finished_at, appended, lifetime});
  if (!marked) return marked.error();
  return *marked == 1;
}

Result<Job> JobQueue::GetJob(const context::Context& ctx, const std::string& job_id) {
  if (Status usable = Usable(ctx, Redis); !usable) return usable.error();
  auto hash = Redis->HGetAll(JobKey(job_id));
  if (!hash) return hash.error();
  // HGETALL answers a missing key with no fields, so a job whose lifetime has run out is reported
  // as not found.
  if (hash->empty()) return Err(std::string(kJobNotFound));
  // The views point into hash, which is why the texts are copied into the job before it is
  // returned.
  auto field = [&](const char* name) -> std::optional<std::string_view> {
    const auto it = hash->find(name);
    if (it == hash->end()) return std::nullopt;
    return std::string_view(it->second);
  };
  Job job;
  job.ID = std::string(field("id").value_or(""));
  job.Status = std::string(field("status").value_or(""));
  // A missing field reads as empty text, which parseInt turns into 0.
  job.Total = parseInt(field("total").value_or(""));
  job.Imported = parseInt(field("imported").value_or(""));
  job.Skipped = parseInt(field("skipped").value_or(""));
  job.Progress = parseInt(field("progress").value_or(""));
  // Filled from a field of the record itself. When this stays empty, JobStatusReply reads the
  // texts under ErrorsKey instead.
  if (auto errors = field("errors")) job.Errors = splitErrors(*errors);
  // A creation time that does not parse leaves CreatedAt at its initial value; the rest of the job
  // is still returned.
  if (auto created = ParseTime(field("created_at").value_or(""))) job.CreatedAt = *created;
  if (auto finished = field("finished_at")) job.FinishedAt = ParseTime(*finished);
  if (auto owner = field("owner")) job.Owner = std::string(*owner);
  return job;
}

std::unique_ptr<JobQueueInterface> NewJobQueue(std::shared_ptr<redis::Client> redis) {
  return std::make_unique<JobQueue>(std::move(redis));
}

int64_t parseInt(std::string_view text) {
  int64_t n = 0;
  for (char c : text) {
    // Characters other than digits are passed over, not refused: "1a2" gives 12.
    if (c >= '0' && c <= '9') n = n * 10 + (c - '0');
  }
  return n;
}

std::string joinErrors(std::span<const std::string> errors) {
  std::string out;
  for (size_t i = 0; i < errors.size(); ++i) {
    // Nothing is escaped, so a text that is empty or contains the separator does not come back
    // from splitErrors as it went in.
    if (i > 0) out.append(kErrorSeparator);
    out.append(errors[i]);
  }
  return out;
}

std::vector<std::string> splitErrors(std::string_view joined) {
  std::vector<std::string> out;
  ErrorTexts texts;
  const ErrorTexts::Each keep = [&out](std::string_view text) { out.emplace_back(text); };
  // Uses the same reader as the status reply, so both cut a join alike: ||a||||b gives a and b.
  texts.Feed(joined, keep);
  // Without this call the last text would be lost, as no separator follows it.
  texts.Finish(keep);
  return out;
}

}  // namespace jobqueue
