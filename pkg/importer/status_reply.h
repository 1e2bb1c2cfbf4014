#pragma once
// The data of a job's status reply, {"job":{...},"logs":[...]}, written as it
// is read: the job's error texts and its stored log are read in pieces
// (GETRANGE) and each text and kept entry leaves as soon as it is read, so
// that neither is ever held whole. The text is byte for byte that of the job's
// JSON form (with its errors) followed by its "error" and "skipped" entries in
// stored order ("logs" null when there are none).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/importer/job_store_failure.h"
#include "pkg/jobqueue/jobqueue.h"
#include "pkg/redis/client.h"
#include "pkg/result/result.h"

namespace importer {

// Where a reply written as it goes sends its pieces; false once nobody takes
// them (the client is gone), after which nothing more is read.
using PieceSink = std::function<bool(std::string_view piece)>;

// The most a status reply reads of a stored text at once.
inline constexpr int64_t kStatusPieceSize = 1 << 20;

class JobStatusReply {
 public:
  // `errors_from` (the master) holds the job's error texts, `log_from` (a
  // replica) its log, which is read from `errors_from` when `log_from`
  // cannot be reached; either may be null (none is configured). `report`
  // hears of the reads that fail.
  JobStatusReply(jobqueue::Job job, std::shared_ptr<redis::Client> errors_from,
                 std::shared_ptr<redis::Client> log_from, std::function<void(const JobStoreFailure&)> report);

  const jobqueue::Job& job() const { return job_; }

  // Writes the data through `sink`. A log that cannot be read, or does not
  // decode, before any kept entry has left gives "logs" null (the failed read
  // reported), as a log that holds none. Any other failed read is reported
  // and is the result: the text written so far is then incomplete.
  Status Write(const PieceSink& sink) const;

 private:
  class Out;
  Status writeErrors(Out& out) const;
  Status writeLogs(Out& out) const;
  void note(std::string_view operation, const std::string& key, const Error& error) const;

  jobqueue::Job job_;
  std::shared_ptr<redis::Client> errors_from_;
  std::shared_ptr<redis::Client> log_from_;
  std::function<void(const JobStoreFailure&)> report_;
};

}  // namespace importer
