#include "pkg/importer/row_processor.h"

#include <memory>

#include "pkg/importer/storable_text.h"
#include "pkg/sql/tx.h"

namespace importer {
namespace {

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

Status InsertBatch(sql::Pool& database, const std::vector<RowPtr>& batch) {
  if (batch.empty()) return {};
  auto tx = database.Begin();
  if (!tx) return tx.error();
  for (const RowPtr& record : batch) {
    if (Status inserted = record->Insert(**tx); !inserted) {
      (*tx)->Discard();
      return inserted;
    }
  }
  return (*tx)->Commit();
}

RowProcessor::RowProcessor(ImportHandler& handler, sql::Pool& database, LogBook& logs,
                           std::function<void(const RowProcessor&)> after_batch)
    : handler_(handler), database_(database), logs_(logs), after_batch_(std::move(after_batch)) {
  batch_.reserve(kBatchSize);
  batch_rows_.reserve(kBatchSize);
}

void RowProcessor::Read(const context::Context& ctx, std::string_view bytes) {
  // The reader's summary is not kept: its texts are those Rejected was
  // given, and a stop shows in the context, which the caller tests itself.
  csv::ReadCSVWithContext(
      ctx, bytes,
      [this](const csv::Record& record, int64_t number) -> Status {
        Row(record, number);
        return {};
      },
      [this](const csv::Record& record, int64_t number, const std::string& message) {
        Rejected(record, number, message);
      });
}

void RowProcessor::Row(const csv::Record& row, int64_t number) {
  Validated validated;
  if (auto unstorable = UnstorableText(row)) {
    validated.errors.emplace_back(*unstorable);
  } else {
    validated = handler_.ValidateRow(row, number);
  }
  if (!validated.errors.empty() || !validated.record) {
    if (validated.errors.empty()) validated.errors.push_back("row refused");
    const std::string data = Joined(row);
    for (const std::string& error : validated.errors) {
      std::string message = RowText(number) + error;
      errors_.push_back(message);
      logs_.Add({number, std::string(kLogError), data, std::move(message)});
    }
    ++skipped_;
    return;
  }
  if (handler_.IsDuplicate(database_, *validated.record)) {
    std::string data = handler_.GetDataString(*validated.record);
    std::string message = RowText(number) + "'" + data + "' already exists, skipped";
    logs_.Add({number, std::string(kLogSkipped), std::move(data), std::move(message)});
    ++skipped_;
    return;
  }
  batch_.push_back(std::move(validated.record));
  batch_rows_.push_back(number);
  if (batch_.size() < kBatchSize) return;
  WriteBatch(number, Joined(row));
  if (after_batch_) after_batch_(*this);
}

void RowProcessor::Rejected(const csv::Record& row, int64_t number, const std::string& message) {
  errors_.push_back(message);
  logs_.Add({number, std::string(kLogError), Joined(row), message});
  ++skipped_;
}

void RowProcessor::Flush() {
  if (batch_.empty()) return;
  WriteBatch(batch_rows_.front(), std::string());
}

void RowProcessor::WriteBatch(int64_t message_row, std::string message_data) {
  if (Status written = InsertBatch(database_, batch_); !written) {
    std::string message = "Batch insert error: " + written.message();
    errors_.push_back(message);
    logs_.Add({message_row, std::string(kLogError), std::move(message_data), std::move(message)});
  } else {
    for (size_t i = 0; i < batch_.size(); ++i) {
      std::string data = handler_.GetDataString(*batch_[i]);
      std::string message = RowText(batch_rows_[i]) + "'" + data + "' inserted successfully";
      logs_.Add({batch_rows_[i], std::string(kLogInserted), std::move(data), std::move(message)});
    }
    imported_ += static_cast<int64_t>(batch_.size());
  }
  batch_.clear();
  batch_rows_.clear();
}

}  // namespace importer
