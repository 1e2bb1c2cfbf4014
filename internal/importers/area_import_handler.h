#pragma once
// What every area row handler shares: the importing user, the helper that its
// parent lookups read through, the resource's use case that writes its rows
// (a batch's rows all at once), the lock of its batches, and how a validated
// row becomes a record and names itself in the log. A resource's handler adds
// its template, its validation and its duplicate test.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/domain/user.h"
#include "internal/importers/area_record.h"
#include "internal/importers/batch_lock.h"
#include "internal/importers/parents.h"
#include "internal/importers/text.h"
#include "pkg/helpers/helpers.h"
#include "pkg/importer/handler.h"

namespace importers {

template <class Row, class Usecase>
class AreaImportHandler : public importer::ImportHandler {
 public:
  using Record = AreaRecord<Row>;
  using NewUsecase = std::unique_ptr<Usecase> (*)(helpers::HelperPtr, domain::User);

  // `parent_fields`: the fields of a row that name its parents, from the
  // province down.
  AreaImportHandler(domain::User user, helpers::HelperPtr helper, NewUsecase new_usecase,
                    std::vector<size_t> parent_fields)
      : UserData(std::move(user)),
        Helper(std::move(helper)),
        writer_(new_usecase(Helper, UserData)),
        parent_fields_(std::move(parent_fields)),
        parents_(Helper, UserData.merchant_id) {}

  std::string GetDataString(const importer::RowData& record) const override {
    return static_cast<const Record&>(record).DataString();
  }
  Status LockBatch(sql::Tx& tx) override { return LockImportBatch(tx, Row::TableName(), RowMerchant()); }
  // The row's names, upper-cased: a handler's test compares them with its
  // tables' upper-cased names, parents matched by name, not by id.
  std::vector<std::string> DuplicateValues(const importer::RowData& record) const override {
    std::vector<std::string> values;
    for (const std::string& name : static_cast<const Record&>(record).Names()) values.push_back(Upper(name));
    return values;
  }
  // The parents the rows name, looked up level by level for all of them.
  void LookAhead(const std::vector<const csv::Record*>& rows) override {
    if (parent_fields_.empty()) return;
    std::vector<ParentLookup::Names> named;
    named.reserve(rows.size());
    for (const csv::Record* row : rows) {
      ParentLookup::Names names;
      for (size_t field : parent_fields_) names.push_back(Field(*row, field));
      named.push_back(std::move(names));
    }
    parents_.LookAhead(named);
  }
  Status InsertAll(sql::Tx& tx, const std::vector<const importer::RowData*>& records) override {
    std::vector<Row> rows;
    rows.reserve(records.size());
    for (const importer::RowData* record : records) rows.push_back(static_cast<const Record&>(*record).row());
    return writer_->CreateAllIn(tx, std::move(rows), UserData.id, UserData.merchant_id);
  }

  domain::User UserData;
  helpers::HelperPtr Helper;

 protected:
  // The merchant the imported rows are written with (none: shared rows);
  // it bounds what the rows' parent lookups and duplicate tests may see.
  const std::optional<std::string>& RowMerchant() const { return UserData.merchant_id; }
  ParentLookup& Parents() { return parents_; }

  // A valid row with the names its file row gave, own name first.
  importer::Validated Accept(Row row, std::vector<std::string> names) const {
    return {std::make_unique<Record>(std::move(row), std::move(names), *writer_, UserData), {}};
  }

 private:
  std::unique_ptr<Usecase> writer_;
  std::vector<size_t> parent_fields_;
  ParentLookup parents_;
};

}  // namespace importers
