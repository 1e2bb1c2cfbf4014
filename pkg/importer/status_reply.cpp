/*
 * Streams a job's status reply to a sink while its parts are still being read from Redis. Write
 * encodes the job's members, calls writeErrors at the point where the errors belong and writeLogs
 * after the job; both read through ReadPieces and send their text through Out. Out remembers that
 * the sink has refused a piece, which ends the reading. Text that has left cannot be taken back,
 * so a later failure is told by the returned Status.
 */
#include "pkg/importer/status_reply.h"

#include <utility>

#include "pkg/importer/log_entries.h"
#include "pkg/jobqueue/error_texts.h"
#include "pkg/json/json.h"

namespace importer {
namespace {

// Reads the text of `key` piece by piece, from its start until a short piece
// (its end) or until `each` asks for no more.
Status ReadPieces(redis::Client& redis, const std::string& key, const std::function<bool(std::string_view)>& each) {
  for (int64_t start = 0;; start += kStatusPieceSize) {
    // GETRANGE includes its end position, hence the -1: the first request covers bytes 0 to
    // 1048575 and the next starts at 1048576.
    auto piece = redis.GetRange(key, start, start + kStatusPieceSize - 1);
    if (!piece) return piece.error();
    // A text of exactly 1048576 bytes takes a second read, which comes back empty. Redis also
    // answers with an empty string for a missing key, so a job with nothing stored ends here
    // without an error.
    if (!each(*piece) || static_cast<int64_t>(piece->size()) < kStatusPieceSize) return {};
  }
}

Error Unavailable(std::string_view name) { return Err("redis connection \"" + std::string(name) + "\" is not available"); }

}  // namespace

class JobStatusReply::Out {
 public:
  explicit Out(const PieceSink& sink) : sink_(sink) {}
  void Put(std::string_view piece) {
    if (!gone_) gone_ = !sink_(piece);
  }
  bool Gone() const { return gone_; }

 private:
  // A reference, so an Out must not outlive the sink passed to Write.
  const PieceSink& sink_;
  bool gone_ = false;
};

JobStatusReply::JobStatusReply(jobqueue::Job job, std::shared_ptr<redis::Client> errors_from,
                               std::shared_ptr<redis::Client> log_from,
                               std::function<void(const JobStoreFailure&)> report)
    : job_(std::move(job)),
      errors_from_(std::move(errors_from)),
      log_from_(std::move(log_from)),
      report_(std::move(report)) {}

Status JobStatusReply::Write(const PieceSink& sink) const {
  Out out(sink);
  // The members of the job's JSON form, with its errors written where that
  // form places them: right after "progress".
  jobqueue::Job without_errors = job_;
  // With no errors ToJSON leaves the member out, so it is not written twice.
  without_errors.Errors.clear();
  const json::Value members = without_errors.ToJSON();
  std::string piece = "{\"job\":{";
  bool first = true;
  for (const auto& [key, value] : members.items()) {
    if (!first) piece.push_back(',');
    first = false;
    json::AppendQuoted(piece, key);
    piece.push_back(':');
    if (Status encoded = json::AppendEncoded(piece, value); !encoded) return encoded;
    if (key != "progress") continue;
    out.Put(piece);
    // Already sent; from here the piece gathers the members after "progress", which begin with
    // their own comma.
    piece.clear();
    if (Status written = writeErrors(out); !written) return written;
  }
  piece.append("},\"logs\":");
  out.Put(piece);
  if (Status written = writeLogs(out); !written) return written;
  out.Put("}");
  return {};
}

Status JobStatusReply::writeErrors(Out& out) const {
  size_t count = 0;
  std::string piece;
  auto put = [&](std::string_view text) {
    // The first text also opens the member: x and y give ,"errors":["x","y"], and without a text
    // nothing is written.
    piece.assign(count++ == 0 ? ",\"errors\":[" : ",");
    json::AppendQuoted(piece, text);
    out.Put(piece);
  };
  // Errors that came with the job record are used as they are; the separate key is read when there
  // are none.
  if (!job_.Errors.empty()) {
    for (const std::string& text : job_.Errors) put(text);
  } else {
    const std::string key = jobqueue::ErrorsKey(job_.ID);
    if (!errors_from_) {
      note(kJobStoreErrorsRead, key, Unavailable("master"));
      return Unavailable("master");
    }
    jobqueue::ErrorTexts texts;
    Status read = ReadPieces(*errors_from_, key, [&](std::string_view stored) {
      texts.Feed(stored, put);
      return !out.Gone();
    });
    if (!read) {
      note(kJobStoreErrorsRead, key, read.error());
      return Err("read the error texts of job " + job_.ID + ": " + read.message());
    }
    // The last text has no separator after it, so it is still held back at this point.
    texts.Finish(put);
  }
  if (count > 0) out.Put("]");
  return {};
}

Status JobStatusReply::writeLogs(Out& out) const {
  const std::string key = jobqueue::LogsKey(job_.ID);
  size_t kept = 0;
  std::string piece;
  const LogEntries::Each keep = [&](ImportLog&& entry) {
    if (entry.Status != kLogError && entry.Status != kLogSkipped) return;
    piece.assign(kept++ == 0 ? "[" : ",");
    AppendJSON(piece, entry);
    out.Put(piece);
  };
  LogEntries entries;
  auto read_from = [&](const std::shared_ptr<redis::Client>& from, std::string_view name) -> Status {
    // A second attempt starts with a new reader; the old one would take the master's text for a
    // continuation of the replica's.
    entries = LogEntries();
    if (!from) return Unavailable(name);
    return ReadPieces(*from, key, [&](std::string_view stored) {
      return entries.Feed(stored, keep) == LogEntries::State::kReading && !out.Gone();
    });
  };
  Status read = read_from(log_from_, "slave");
  // A replica that cannot be reached: the master holds the same log.
  const bool unreachable = !read && (!log_from_ || read.kind() == ErrorKind::kUnavailable);
  // Tried when no entry has left yet, since starting over would send an entry twice, and not when
  // both connections are the same client.
  if (unreachable && kept == 0 && errors_from_ && errors_from_ != log_from_) {
    note(kJobStoreLogRead, key, read.error());
    read = read_from(errors_from_, "master");
  }
  if (!read) note(kJobStoreLogRead, key, read.error());
  // A reading cut short because the client is gone counts as whole: the log itself did not fail.
  const bool whole = read && (entries.state() == LogEntries::State::kEnded || out.Gone());
  if (kept == 0) {
    out.Put("null");
    return {};
  }
  if (!whole) {
    return Err("read the log of job " + job_.ID + ": " +
               (read ? std::string("the stored text does not decode") : read.message()));
  }
  out.Put("]");
  return {};
}

void JobStatusReply::note(std::string_view operation, const std::string& key, const Error& error) const {
  if (report_) report_({job_.ID, operation, key, error.message});
}

}  // namespace importer
