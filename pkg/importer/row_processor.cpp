/*
 * Carries the records of an import from the CSV reader to the database and the log. Read feeds
 * Take, which gathers a group; HandleTaken shows the group to the handler and sends its records to
 * Refuse or Validate; Validate fills the batch, and WriteAndLog writes it and counts its rows.
 * Valid records can still be waiting when Read returns, so the caller has to call Flush before it
 * relies on the counts.
 */
#include "pkg/importer/row_processor.h"

#include "pkg/importer/batch_write.h"
#include "pkg/importer/storable_text.h"

namespace importer {
namespace {

// The fields are joined without quoting, so the two fields "a,b" and "c" read as a,b,c.
std::string Joined(const csv::Record& row) {
  std::string out;
  for (size_t i = 0; i < row.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.append(row[i]);
  }
  return out;
}

std::string RowText(int64_t number) { return "Row " + std::to_string(number) + ": "; }

}  // namespace

RowProcessor::RowProcessor(ImportHandler& handler, sql::Pool& database, LogBook& logs,
                           std::function<void(const RowProcessor&)> after_batch)
    : handler_(handler), database_(database), logs_(logs), after_batch_(std::move(after_batch)) {
  batch_.reserve(kBatchSize);
  batch_rows_.reserve(kBatchSize);
  taken_.reserve(kBatchSize);
}

void RowProcessor::Read(const context::Context& ctx, std::string_view bytes) {
  // Take finds the context here when it fills a group; the pointer holds for the length of this
  // call.
  reading_ = &ctx;
  // The reader's summary is not kept: its texts are those Take was
  // given, and a stop shows in the context, which the caller tests itself.
  csv::ReadCSVWithContext(
      ctx, bytes,
      [this](const csv::Record& record, int64_t number) -> Status {
        Take(record, number, std::nullopt);
        return {};
      },
      [this](const csv::Record& record, int64_t number, const std::string& message) {
        Take(record, number, message);
      });
  // Handles the last, shorter group: of 1200 records, 200 are left at this point.
  HandleTaken(ctx);
  reading_ = nullptr;
}

void RowProcessor::Take(const csv::Record& row, int64_t number, std::optional<std::string> refusal) {
  taken_.push_back({std::vector<std::string>(row.begin(), row.end()), number, std::move(refusal)});
  if (taken_.size() == kBatchSize) HandleTaken(*reading_);
}

void RowProcessor::HandleTaken(const context::Context& ctx) {
  std::vector<csv::Record> rows;
  rows.reserve(taken_.size());
  for (const Taken& taken : taken_) rows.emplace_back(taken.fields.begin(), taken.fields.end());
  // The records that will reach the handler's validation: text the database
  // cannot store would make its lookups fail for the whole group.
  std::vector<const csv::Record*> data;
  // rows runs parallel to taken_, and data points into it, so rows must not grow from here on.
  for (size_t i = 0; i < taken_.size(); ++i) {
    if (!taken_[i].refusal && !UnstorableText(rows[i])) data.push_back(&rows[i]);
  }
  if (!data.empty()) handler_.LookAhead(data);
  // Every record taken was read before the reader saw a stop; a stop that
  // comes while they are handled is seen before the next one, as the reader
  // would have seen it before reading that record.
  const bool stopped_before = ctx.Cancelled();
  for (size_t i = 0; i < taken_.size(); ++i) {
    if (!stopped_before && ctx.Cancelled()) break;
    if (taken_[i].refusal) {
      Refuse(rows[i], taken_[i].number, *taken_[i].refusal);
    } else {
      Validate(rows[i], taken_[i].number);
    }
  }
  // Also drops the records that a stop left unhandled; they are neither logged nor counted.
  taken_.clear();
}

void RowProcessor::Validate(const csv::Record& row, int64_t number) {
  Validated validated;
  if (auto unstorable = UnstorableText(row)) {
    validated.errors.emplace_back(*unstorable);
  } else {
    validated = handler_.ValidateRow(row, number);
  }
  if (!validated.errors.empty() || !validated.record) {
    // A handler may give neither a record nor an error; this text makes sure that such a row still
    // gets a log entry.
    if (validated.errors.empty()) validated.errors.push_back("row refused");
    const std::string data = Joined(row);
    for (const std::string& error : validated.errors) {
      std::string message = RowText(number) + error;
      errors_.push_back(message);
      logs_.Add({number, std::string(kLogError), data, std::move(message)});
    }
    // Stands outside the loop because rows are counted, not errors: a row with three errors adds
    // three entries and one to skipped_.
    ++skipped_;
    return;
  }
  batch_.push_back(std::move(validated.record));
  // Pushed together with the record, since WriteAndLog pairs the two lists by index.
  batch_rows_.push_back(number);
  if (batch_.size() < kBatchSize) return;
  WriteAndLog();
  // Runs once the counts are updated and the batch is emptied, so the callback sees the state
  // after this batch.
  if (after_batch_) after_batch_(*this);
}

void RowProcessor::Refuse(const csv::Record& row, int64_t number, const std::string& message) {
  errors_.push_back(message);
  logs_.Add({number, std::string(kLogError), Joined(row), message});
  ++skipped_;
}

void RowProcessor::Flush() {
  if (!batch_.empty()) WriteAndLog();
}

void RowProcessor::WriteAndLog() {
  // Has to hold one outcome for each record of the batch, in the same order, because index i reads
  // both.
  const std::vector<Written> written = WriteBatch(handler_, database_, batch_);
  for (size_t i = 0; i < batch_.size(); ++i) {
    const int64_t number = batch_rows_[i];
    std::string data = handler_.GetDataString(*batch_[i]);
    // Takes its copy of data before the cases below move data into the log entry.
    std::string message = RowText(number) + "'" + data + "' ";
    switch (written[i].outcome) {
      case Written::Outcome::kInserted:
        message += "inserted successfully";
        logs_.Add({number, std::string(kLogInserted), std::move(data), std::move(message)});
        ++imported_;
        break;
      case Written::Outcome::kDuplicate:
        message += "already exists, skipped";
        logs_.Add({number, std::string(kLogSkipped), std::move(data), std::move(message)});
        ++skipped_;
        break;
      case Written::Outcome::kRefused:
        message += written[i].refusal;
        errors_.push_back(message);
        logs_.Add({number, std::string(kLogError), std::move(data), std::move(message)});
        ++skipped_;
        break;
    }
  }
  batch_.clear();
  batch_rows_.clear();
}

}  // namespace importer
