/*
 * Gathers the import counts, the bytes of queued log lines and the build's identity into metric
 * families, anew at each Collect. The values without labels come first; the labelled families
 * follow in the order they are built.
 */
#include "internal/middleware/work_metrics.h"

#include "internal/middleware/families.h"
#include "pkg/batchwriter/batch_writer.h"
#include "pkg/importer/import_stats.h"

namespace middleware {

std::vector<prometheus::MetricFamily> WorkCollector::Collect() const {
  using prometheus::MetricType;
  // Generic so that it takes an atomic of any number type. The loads are relaxed: each sample is
  // right by itself, but two of them need not show the same instant.
  auto read = [](const auto& value) { return static_cast<double>(value.load(std::memory_order_relaxed)); };
  const importer::ImportStats& imports = importer::Stats();

  std::vector<prometheus::MetricFamily> families = SingleSampleFamilies({
      {"import_jobs_running", "Background import jobs at work in this process.", MetricType::Gauge,
       read(imports.running_jobs)},
      {"log_queue_bytes", "Bytes of log lines queued and not yet written, over every log destination.",
       MetricType::Gauge, static_cast<double>(batchwriter::QueuedBytes())},
  });

  auto rows = NewFamily("import_rows_processed_total",
                        "Data rows of imports (in a request or a background job) by result: imported or skipped.",
                        MetricType::Counter);
  // Imported and skipped rows share one family, so that their sum over `result` gives all the rows
  // processed.
  AddSample(rows, read(imports.rows_imported), {{"result", "imported"}});
  AddSample(rows, read(imports.rows_skipped), {{"result", "skipped"}});
  families.push_back(std::move(rows));

  auto ended = NewFamily("import_jobs_ended_total",
                         "Background import jobs by how they ended: completed, stopped, or failed (their final "
                         "status could not be written to the job store).",
                         MetricType::Counter);
  AddSample(ended, read(imports.jobs_completed), {{"outcome", "completed"}});
  AddSample(ended, read(imports.jobs_failed), {{"outcome", "failed"}});
  AddSample(ended, read(imports.jobs_stopped), {{"outcome", "stopped"}});
  families.push_back(std::move(ended));

  auto build = NewFamily("freight_admin_build_info", "The build of the service: its version and commit; always 1.",
                         MetricType::Gauge);
  // The information is in the labels. With a constant value of 1, another series can be multiplied
  // by this one to gain its labels without changing.
  AddSample(build, 1, {{"version", BuildVersion()}, {"commit", BuildCommit()}});
  families.push_back(std::move(build));
  return families;
}

}  // namespace middleware
