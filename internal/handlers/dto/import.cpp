/*
 * Turns an import reply into a JSON object, leaving out empty texts but keeping absent lists
 * visible as null.
 */
#include "internal/handlers/dto/import.h"

namespace dto {

json::Value ImportResponse::ToJSON() const {
  json::Value out = json::Value::object();
  if (!JobID.empty()) out["job_id"] = JobID;
  out["total_rows"] = TotalRows;
  out["imported"] = Imported;
  out["skipped"] = Skipped;
  // A list that is set but empty gives [], and an unset one gives null; ImportReplyOf leaves it
  // unset for zero entries.
  if (Logs) {
    json::Value logs = json::Value::array();
    for (const ImportLog& entry : *Logs) {
      logs.push_back(json::Value{{"row", entry.Row}, {"status", entry.Status}, {"data", entry.Data},
                                 {"message", entry.Message}});
    }
    out["logs"] = std::move(logs);
  } else {
    out["logs"] = nullptr;
  }
  out["errors"] = Errors ? json::Value(*Errors) : json::Value(nullptr);
  out["is_async"] = IsAsync;
  if (!Message.empty()) out["message"] = Message;
  return out;
}

}  // namespace dto
