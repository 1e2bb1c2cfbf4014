#pragma once
// A call on a background job's Redis keys that failed where no caller
// learns of it: a progress, errors, heartbeat, stop, completion or log write
// of the job (which goes on, or is over), a read for a status reply (which
// then lists no entries, or ends cut short), or a stop's wait for the job's
// end that ran out (the job is still stopping).
#include <string_view>

namespace importer {

struct JobStoreFailure {
  std::string_view job_id;
  std::string_view operation;  // one of the kJobStore... texts below
  std::string_view key;
  std::string_view error{};
  // No later write makes up for this one: the record stays as it now is
  // until it expires (a final status, errors or log write that failed on its
  // retry).
  bool last_attempt = false;
};

inline constexpr std::string_view kJobStoreProgress = "progress";
inline constexpr std::string_view kJobStoreErrorsSave = "errors save";
inline constexpr std::string_view kJobStoreLogSave = "log save";
inline constexpr std::string_view kJobStoreHeartbeat = "heartbeat";
inline constexpr std::string_view kJobStoreCompletion = "completion";
inline constexpr std::string_view kJobStoreStop = "stop";
inline constexpr std::string_view kJobStoreStopRequest = "stop request";
inline constexpr std::string_view kJobStoreStopWait = "stop wait";
inline constexpr std::string_view kJobStoreInterruption = "interruption check";
inline constexpr std::string_view kJobStoreErrorsRead = "errors read";
inline constexpr std::string_view kJobStoreLogRead = "log read";
// Not a job key: where the job's rows reached, kept for its caller's reads.
inline constexpr std::string_view kJobWritePosition = "write position";

}  // namespace importer
