/*
 * Builds the set of callbacks through which the import engine opens connections, reports job store
 * failures and keeps writes. Each lambda captures the helper by value, because a background job
 * may call it after the reference passed in here has gone.
 */
#include "internal/handlers/router/import_stores.h"

#include <string>

namespace handlers {

importer::Stores ImportStores(const helpers::HelperPtr& helper, importer::JobRunner* jobs) {
  return {[helper](const std::string& name) { return helper->GetDB(name); },
          [helper](const std::string& name) { return helper->GetRedis(name); },
          [helper](const importer::JobStoreFailure& failure) {
            const logger::LogPtr log = helper->Log();
            // Without an application log the failure report is dropped instead of dereferencing a
            // null pointer.
            if (!log) return;
            log->Error("import job store call failed",
                       {logger::String("job_id", std::string(failure.job_id)),
                        logger::String("operation", std::string(failure.operation)),
                        logger::String("key", std::string(failure.key)),
                        logger::Bool("last_attempt", failure.last_attempt),
                        logger::ErrorText("error", std::string(failure.error))});
          },
          jobs, [helper] { return helper->KeepWrites(); }};
}

}  // namespace handlers
