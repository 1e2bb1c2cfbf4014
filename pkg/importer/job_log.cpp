/*
 * Stores a job's new log entries by extending the JSON array already in Redis, or by writing a
 * whole array when there is none. The known length and the LogBook's mark move on only after a
 * successful write, so a failed save is repeated from the same offset.
 */
#include "pkg/importer/job_log.h"

#include "pkg/jobqueue/jobqueue.h"

namespace importer {

Status JobLog::Save(redis::Client& redis, LogBook& logs) {
  const std::string_view unstored = logs.UnstoredJSON();
  if (stored_length_ > 0) {
    // Also tells whether the key still exists: SetRange on a missing key would fill the space
    // before the offset with zero bytes.
    auto exists = redis.Expire(key_, jobqueue::kJobExpiry);
    if (!exists) return exists.error();
    if (*exists) {
      if (unstored.empty()) return {};
      std::string piece;
      piece.reserve(unstored.size() + 2);
      if (stored_length_ > 2) piece.push_back(',');  // "[]" holds no entry yet
      piece.append(unstored);
      piece.push_back(']');
      // With 40 bytes stored, a 30-byte entry becomes a 32-byte piece written from offset 39, for
      // a new length of 71.
      auto length = redis.SetRange(key_, stored_length_ - 1, piece);
      if (!length) return length.error();
      stored_length_ = *length;
      logs.MarkStored();
      return {};
    }
  }
  std::string text;
  text.reserve(unstored.size() + 2);
  text.push_back('[');
  text.append(unstored);
  text.push_back(']');
  if (Status written = redis.SetEx(key_, text, jobqueue::kJobExpiry); !written) return written;
  stored_length_ = static_cast<int64_t>(text.size());
  logs.MarkStored();
  return {};
}

}  // namespace importer
